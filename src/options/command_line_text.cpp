/*
 * Rebuilds the run's command line as shell text, with the fixed name "vorlset" in place of argv[0]
 * and single quotes around words that need them.
 */
#include "options/command_line_text.h"

#include <string_view>

namespace options {

namespace {

// Whether a shell takes the word as it is.
bool Plain(std::string_view word) {
  // An empty word must be written as '' or it would vanish from the line.
  if (word.empty()) return false;
  for (char c : word)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
          std::string_view("_./:=@%+,-").find(c) != std::string_view::npos))
      return false;
  return true;
}

}  // namespace

std::string CommandLineText(int argc, char** argv) {
  std::string line = "vorlset";
  for (int i = 1; i < argc; ++i) {
    std::string_view word = argv[i];
    line += ' ';
    if (Plain(word)) {
      line += word;
      continue;
    }
    line += '\'';
    // Closes, escapes and reopens the quotes: it's becomes 'it'\''s'.
    for (char c : word) line += c == '\'' ? std::string("'\\''") : std::string(1, c);
    line += '\'';
  }
  return line;
}

}  // namespace options
