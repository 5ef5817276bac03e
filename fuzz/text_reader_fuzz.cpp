// File contents read as lines and as items.

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "dos/drives.h"
#include "fuzz_console_host.h"
#include "platform/console_backend.h"
#include "platform/ending.h"
#include "platform/run_context.h"
#include "platform/textfile.h"
#include "temporary_folder.h"

using namespace platform;
using namespace terminal;
using namespace process;

namespace {

const std::string& Folder() {
  static TemporaryFolder folder;
  return folder.path();
}

std::vector<Text> ReadAll(RunContext& context, bool byItems) {
  std::vector<Text> read;
  try {
    OpenForReading(context, "FUZZ.TXT", 1);
    while (!AtEndOfFile(context, 1))
      read.push_back(byItems ? ReadTextItem(context, 1) : ReadTextLine(context, 1));
  } catch (const ProgramExit&) {
  }
  CloseAllFiles(context);
  return read;
}

// The line rules, one byte at a time, as the reader must apply them however it is made fast;
// `tooLong` set where a line of 32767 bytes or more stops the reader, the lines before it.
std::vector<Text> ReferenceLines(std::string_view bytes, bool& tooLong) {
  tooLong = false;
  bytes = bytes.substr(0, bytes.find('\x1a'));
  std::vector<Text> lines;
  std::size_t at = 0;
  while (at < bytes.size()) {
    Text line;
    bool afterLineFeed = false;
    while (at < bytes.size()) {
      char byte = bytes[at++];
      if (byte == '\r' && !afterLineFeed) {
        if (at < bytes.size() && bytes[at] == '\n') ++at;
        break;
      }
      afterLineFeed = byte == '\n';
      if (byte != '\0') line += byte;
    }
    if (line.size() >= kLongestText) {
      tooLong = true;
      break;
    }
    lines.push_back(line);
  }
  return lines;
}

// For each line that begins with `prefix`, the line after it, as ReadWorkingDir looks for them.
std::vector<Text> LinesAfterMatches(RunContext& context, std::string_view prefix) {
  std::vector<Text> read;
  try {
    OpenForReading(context, "FUZZ.TXT", 1);
    while (SkipToLineBeginningWith(context, prefix, 1))
      read.push_back(AtEndOfFile(context, 1) ? "(end)" : ReadTextLine(context, 1));
  } catch (const ProgramExit&) {
  }
  CloseAllFiles(context);
  return read;
}

std::vector<Text> ReferenceLinesAfterMatches(const std::vector<Text>& lines, bool tooLong,
                                             std::string_view prefix) {
  std::vector<Text> read;
  for (std::size_t at = 0; at < lines.size(); ++at) {
    if (lines[at].compare(0, prefix.size(), prefix) != 0 || lines[at].size() < prefix.size())
      continue;
    if (at + 1 == lines.size() && tooLong) break;  // the line after it stops the reader
    read.push_back(at + 1 < lines.size() ? lines[at + 1] : "(end)");
    ++at;
  }
  return read;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static FuzzConsoleHost host("");
  ConsoleState state = MakeConsoleState(25, 80);
  state.inputRedirected = state.outputRedirected = true;
  RunContext context;
  StartConsole(context, host, state);
  context.drives = dos::DriveTable({{'C', Folder()}}, Folder());
  // A first byte of 0xFF repeats the rest past several blocks of the reader, so that lines
  // cross their edges and some grow too long.
  std::string content(reinterpret_cast<const char*>(data), size);
  if (size > 1 && data[0] == 0xFF) {
    std::string unit = content.substr(1);
    content.clear();
    while (content.size() < 70000) content += unit;
  }
  std::ofstream(Folder() + "/FUZZ.TXT", std::ios::binary).write(content.data(), content.size());
  std::string_view bytes = content;
  bool tooLong = false;
  std::vector<Text> lines = ReferenceLines(bytes, tooLong);
  if (ReadAll(context, false) != lines) __builtin_trap();
  // Prefixes of the input's own first bytes, so that matches come up, and the settings key.
  for (std::string_view prefix :
       {bytes.substr(0, 1), bytes.substr(0, 3), std::string_view("[System")})
    if (LinesAfterMatches(context, prefix) != ReferenceLinesAfterMatches(lines, tooLong, prefix))
      __builtin_trap();
  ReadAll(context, true);
  return 0;
}
