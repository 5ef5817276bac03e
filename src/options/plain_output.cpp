/*
 * Sends text to the descriptors of standard output and error, and converts code page 437 text to
 * UTF-8 one byte at a time.
 */
#include "options/plain_output.h"

#include <unistd.h>

#include "dos/cp437.h"
#include "dos/write_all.h"

using namespace options;

namespace options {

void WriteOutput(std::string_view text) {
  WriteAll(STDOUT_FILENO, text);
}

void WriteError(std::string_view text) {
  WriteAll(STDERR_FILENO, text);
}

bool OutputIsTerminal() {
  return isatty(STDOUT_FILENO) == 1;
}

std::string ShownAsUtf8(std::string_view codePageText) {
  std::string shown;
  // unsigned char keeps codes from 128 up positive.
  for (unsigned char code : codePageText) dos::AppendUtf8(shown, dos::GlyphOf(code));
  return shown;
}

}  // namespace options
