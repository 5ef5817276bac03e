#include <algorithm>
#include <csignal>
#include <string>

#include "dos/drives.h"
#include "platform/console_backend.h"
#include "platform/ending.h"
#include "terminal/line_editor.h"

using namespace process;
using namespace terminal;

namespace platform {

namespace {

// Process-wide: every ending, wherever it is raised, shows and puts back this console.
ConsoleHost* theHost = nullptr;
ConsoleState theState;

// Text bound for redirected standard output: CR LF for every line end, the rest unchanged.
void AppendRedirected(std::string& out, std::string_view text) {
  for (unsigned char c : text) {
    switch (c) {
      case 0x0A:
      case 0x0D:
        out += "\r\n";
        theState.outputColumn = 1;
        break;
      case 0x0B:
      case 0x0C:
        out += static_cast<char>(c);
        theState.outputColumn = 1;
        break;
      case 0x09:
        out += '\t';
        theState.outputColumn += 8 - (theState.outputColumn - 1) % 8;
        break;
      default:
        out += static_cast<char>(c);
        ++theState.outputColumn;
    }
  }
}

void WriteRedirected(std::string_view text) {
  std::string out;
  AppendRedirected(out, text);
  theHost->writeStandardOutput(out);
}

constexpr std::string_view kLineEnd = "\r";  // written as CR LF

void OutputLineEnd() {
  if (theState.outputRedirected)
    WriteRedirected(kLineEnd);
  else
    LineEnd(theState);
}

// Where the entry's character `index` stands, counting from where the entry began.
struct EntryAnchor {
  int row;
  int column;
  long scrollCount;
};

// Puts the cursor on the entry's character `index`; false when that place has scrolled off
// the top of the screen.
bool PlaceAtEntryIndex(const EntryAnchor& anchor, std::size_t index) {
  ConsoleState& s = theState;
  long offset = anchor.column - 1 + static_cast<long>(index);
  int row = anchor.row - static_cast<int>(s.scrollCount - anchor.scrollCount) +
            static_cast<int>(offset / s.screenColumns);
  int bottom = ScrollAreaBottom(s);
  while (row > bottom) {  // the entry runs past the scroll area: make room for it
    s.cursorRow = bottom;
    LineEnd(s);
    --row;
  }
  s.cursorRow = std::max(row, 1);
  s.cursorColumn = static_cast<int>(offset % s.screenColumns) + 1;
  return row >= 1;
}

void RedrawEntry(const EntryAnchor& anchor, const LineEntry& entry, std::size_t from,
                 std::size_t oldLength) {
  std::size_t end = std::max(oldLength, entry.text.size());
  for (std::size_t i = from; i < end; ++i) {
    if (!PlaceAtEntryIndex(anchor, i)) continue;
    unsigned char code = i < entry.text.size() ? entry.text[i] : ' ';
    CellAt(theState, theState.cursorRow, theState.cursorColumn) =
        Cell{code, theState.textAttribute};
  }
  PlaceAtEntryIndex(anchor, entry.position);
}

std::optional<Key> NextKey() {
  if (!theState.inputRedirected) return theHost->readKey();
  for (;;) {
    std::optional<unsigned char> byte = theHost->readStandardInputByte();
    if (!byte) return std::nullopt;
    if (*byte == 0x0A) continue;
    if (*byte < 0x20) return KeyForControlByte(*byte);
    return Key{KeyName::Character, *byte};
  }
}

}  // namespace

void StartConsole(ConsoleHost& host, ConsoleState initial) {
  theHost = &host;
  theState = std::move(initial);
}

ConsoleState& TheConsoleState() {
  return theState;
}
ConsoleHost& TheConsoleHost() {
  return *theHost;
}

void RestoreConsole() {
  theHost->restoreTerminal(theState);
}

void ShowScreen() {
  theHost->show(theState);
}

bool InteractiveConsole() {
  return !theState.inputRedirected && !theState.outputRedirected;
}

void ClearScreen() {
  theState.cursor = CursorLook::Hidden;
  BlankScreen(theState);
}

void PrintText(std::string_view text) {
  ConsoleState& s = theState;
  theState.cursor = CursorLook::Hidden;
  int column = s.outputRedirected ? s.outputColumn : s.cursorColumn;
  long room = static_cast<long>(s.screenColumns) - column + 1;
  if (static_cast<long>(text.size()) > room && column != 1) OutputLineEnd();
  if (s.outputRedirected) {
    WriteRedirected(text);
  } else {
    for (unsigned char c : text) PutCharacter(s, c);
  }
}

void PrintLine(std::string_view text) {
  PrintText(text);
  OutputLineEnd();
}

void PlaceCursor(long row, long column, CallSite where) {
  if (row < 1 || row > theState.screenRows || column < 1 || column > theState.screenColumns)
    RaiseFailure(kIllegalFunctionCall, where);
  theState.cursorRow = static_cast<int>(row);
  theState.cursorColumn = static_cast<int>(column);
}

Text ReadKeyboardLine(std::string_view prompt, CallSite where) {
  ConsoleState& s = theState;
  bool echo = !(s.inputRedirected && s.outputRedirected);
  if (s.outputRedirected) {
    WriteRedirected(prompt);
  } else {
    for (unsigned char c : prompt) PutCharacter(s, c);
  }
  if (echo && s.cursorColumn > s.screenColumns) LineEnd(s);
  EntryAnchor anchor{s.cursorRow, s.cursorColumn, s.scrollCount};
  LineEntry entry;
  for (;;) {
    if (echo) {
      s.cursor = entry.insertMode ? CursorLook::Block : CursorLook::Underline;
      ShowScreen();
    }
    std::optional<Key> key = NextKey();
    if (!key) {
      s.cursor = CursorLook::Hidden;
      RaiseFailure(kInputPastEndOfFile, where);
    }
    std::size_t oldLength = entry.text.size();
    EntryChange change = ApplyKey(entry, *key);
    if (change.bell) ++s.bellsPending;
    if (echo) {
      RedrawEntry(anchor, entry,
                  std::min(change.redrawFrom, std::max(oldLength, entry.text.size())), oldLength);
    }
    if (change.outcome == EntryOutcome::Abandoned) {
      s.cursor = CursorLook::Hidden;
      EndOnBreak();
    }
    if (change.outcome == EntryOutcome::Finished) break;
  }
  s.cursor = CursorLook::Hidden;
  if (s.outputRedirected) {
    WriteRedirected(entry.text);
    WriteRedirected(kLineEnd);
  }
  if (echo) LineEnd(s);
  return entry.text;
}

void ReleaseConsole() {
  theState.cursor = CursorLook::Underline;
  ShowScreen();
}

void ReclaimConsole() {
  theHost->takeTerminalBack();
  theState.cursor = CursorLook::Hidden;
  if (theState.cursorRow >= theState.screenRows) LineEnd(theState);
}

namespace {

class ScreenForChild : public ChildConsole {
 public:
  explicit ScreenForChild(OutputKind output) : output_(output) {}
  bool showsOutput() const override { return !theState.outputRedirected; }
  void show(std::string_view bytes) override {
    if (output_ == OutputKind::Dos) {
      WriteStandardOutput(bytes);
      return;
    }
    std::string lines;
    for (char byte : bytes) {
      if (byte == '\n') lines += '\r';
      lines += byte;
    }
    WriteStandardOutput(lines);
  }
  void refresh() override { ShowScreen(); }
  void lend() override { ReleaseConsole(); }
  void takeBack() override { ReclaimConsole(); }

 private:
  OutputKind output_;
};

}  // namespace

ChildOutcome RunChildOnConsole(const std::string& program,
                               const std::vector<std::string>& arguments, ChildErrors errors,
                               OutputKind output) {
  if (theHost->breakTyped()) EndOnBreak();
  ScreenForChild screen(output);
  ChildOutcome outcome = RunChild(program, arguments, screen, errors);
  dos::TheDriveTable().forgetWhatWasRead();  // the child may have changed any drive
  if (outcome.heldSignal == SIGINT) EndOnBreak();
  if (outcome.heldSignal != 0) EndOnSignal(outcome.heldSignal);
  // A break typed while it ran has waited among the keys.
  if (theHost->breakTyped()) EndOnBreak();
  return outcome;
}

void WriteStandardOutput(std::string_view bytes) {
  if (theState.outputRedirected) {
    theHost->writeStandardOutput(bytes);
    return;
  }
  for (unsigned char c : bytes) PutConsoleOutputByte(theState, c);
}

}  // namespace platform
