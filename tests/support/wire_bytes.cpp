// For scripts/bench: runs a program on an 80 x 25 pseudo-terminal in the current folder and
// prints, for each screen it shows, the bytes the terminal got and the bytes of a minimal
// drawing of that screen.
//
//   wire_bytes [--at TEXT --type KEYS]... PROGRAM [ARGUMENTS...]
//
// Each --at/--type pair ends a screen: once TEXT stands on the settled screen, the screen is
// measured and KEYS are typed. The last screen is measured when the program has ended.
// Entries VORLANE_* and COMSPEC of the environment are handed on.
//
// The minimal drawing counts each non-empty row as its text up to the last non-blank cell
// (UTF-8) and one cursor placement of 8 bytes, for the rows on the screen at its end and for
// the lines it pushed into the scrollback, less those that stood on the screen before it.

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "dos/cp437.h"
#include "support/pty_session.h"

extern char** environ;

namespace {

constexpr std::size_t kCursorPlacement = 8;

std::size_t DrawingOf(const std::string& row) {
  if (row.empty()) return 0;
  std::string utf8;
  for (unsigned char code : row) dos::AppendUtf8(utf8, dos::GlyphOf(code));
  return utf8.size() + kCursorPlacement;
}

// The rows down to the last one that is not empty.
int RowsInUse(const PtySession& session) {
  int last = 0;
  for (int row = 1; row <= 25; ++row)
    if (!session.row(row).empty()) last = row;
  return last;
}

struct Start {
  std::size_t bytes, pushed;
  int rowsInUse;
};

Start StartOf(const PtySession& session) {
  return {session.rawOutput().size(), session.scrollback().size(), RowsInUse(session)};
}

void Report(const PtySession& session, const Start& start) {
  std::size_t minimal = 0;
  for (int row = 1; row <= 25; ++row) minimal += DrawingOf(session.row(row));
  const std::vector<std::string>& pushed = session.scrollback();
  std::size_t mine = start.pushed + static_cast<std::size_t>(start.rowsInUse);
  for (std::size_t line = mine; line < pushed.size(); ++line) minimal += DrawingOf(pushed[line]);
  std::printf("%zu %zu\n", session.rawOutput().size() - start.bytes, minimal);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::pair<std::string, std::string>> stops;
  int next = 1;
  while (next + 3 < argc && std::strcmp(argv[next], "--at") == 0 &&
         std::strcmp(argv[next + 2], "--type") == 0) {
    stops.emplace_back(argv[next + 1], argv[next + 3]);
    next += 4;
  }
  if (next >= argc) {
    std::fprintf(stderr, "usage: wire_bytes [--at TEXT --type KEYS]... PROGRAM [ARGUMENTS...]\n");
    return 2;
  }
  std::vector<std::string> arguments(argv + next + 1, argv + argc);
  std::vector<std::string> environment;
  for (char** entry = environ; *entry; ++entry)
    if (std::strncmp(*entry, "VORLANE_", 8) == 0 || std::strncmp(*entry, "COMSPEC=", 8) == 0)
      environment.emplace_back(*entry);
  char folder[4096];
  if (!getcwd(folder, sizeof folder)) return 2;

  PtySession session(argv[next], arguments, folder, environment);
  Start start = StartOf(session);
  for (const auto& [text, keys] : stops) {
    if (!session.waitForText(text)) {
      std::fprintf(stderr, "wire_bytes: \"%s\" never appeared\n", text.c_str());
      return 1;
    }
    Report(session, start);
    start = StartOf(session);
    session.type(keys);
  }
  if (session.waitForExit() < 0) {
    std::fprintf(stderr, "wire_bytes: the program did not end\n");
    return 1;
  }
  Report(session, start);
  return 0;
}
