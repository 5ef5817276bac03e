/*
 * Keeps a model of the screen in `context.console` and carries printed text, line entry and a
 * child's output to it, or to the host's standard output when that is redirected. Printing and
 * cursor moves change only the model; ShowScreen hands it to the host. ReadKeyboardLine loops over
 * NextKey, ApplyKey and RedrawEntry until the entry is finished, abandoned or out of input.
 * StartConsole must come first, because the host pointer it stores is used without a check.
 */
#include <algorithm>
#include <csignal>
#include <string>

#include "dos/drives.h"
#include "platform/console_backend.h"
#include "platform/ending.h"
#include "platform/run_context.h"
#include "terminal/line_editor.h"

using namespace process;
using namespace terminal;

namespace platform {

namespace {

// Text bound for redirected standard output: CR LF for every line end, the rest unchanged.
void AppendRedirected(RunContext& context, std::string& out, std::string_view text) {
  // Each CR and each LF counts as a whole line end, so a CR LF pair would give two; that is why
  // kLineEnd is a lone CR.
  for (unsigned char c : text) {
    switch (c) {
      case 0x0A:
      case 0x0D:
        out += "\r\n";
        context.console.outputColumn = 1;
        break;
      case 0x0B:
      case 0x0C:
        out += static_cast<char>(c);
        context.console.outputColumn = 1;
        break;
      case 0x09:
        out += '\t';
        // On to the next stop of eight: from column 1 to 9, from column 10 to 17.
        context.console.outputColumn += 8 - (context.console.outputColumn - 1) % 8;
        break;
      default:
        out += static_cast<char>(c);
        ++context.console.outputColumn;
    }
  }
}

// Translates line ends and keeps `outputColumn` current, which WriteStandardOutput does not do for
// the bytes it passes on.
void WriteRedirected(RunContext& context, std::string_view text) {
  std::string out;
  AppendRedirected(context, out, text);
  context.consoleHost->writeStandardOutput(out);
}

constexpr std::string_view kLineEnd = "\r";  // written as CR LF

void OutputLineEnd(RunContext& context) {
  if (context.console.outputRedirected)
    WriteRedirected(context, kLineEnd);
  else
    LineEnd(context.console);
}

// Where the entry's character `index` stands, counting from where the entry began.
struct EntryAnchor {
  int row;
  int column;
  // The screen's count when the entry began; its growth since then tells how many rows the entry
  // has moved up.
  long scrollCount;
};

// Puts the cursor on the entry's character `index`; false when that place has scrolled off
// the top of the screen.
bool PlaceAtEntryIndex(RunContext& context, const EntryAnchor& anchor, std::size_t index) {
  ConsoleState& s = context.console;
  // With 80 columns, an entry begun at row 10, column 75 and two scrolls since, index 10 gives
  // offset 84: row 10 - 2 + 1 = 9, column 84 % 80 + 1 = 5.
  long offset = anchor.column - 1 + static_cast<long>(index);
  int row = anchor.row - static_cast<int>(s.scrollCount - anchor.scrollCount) +
            static_cast<int>(offset / s.screenColumns);
  int bottom = ScrollAreaBottom(s);
  while (row > bottom) {  // the entry runs past the scroll area: make room for it
    s.cursorRow = bottom;
    LineEnd(s);
    --row;
  }
  // A place above the screen still leaves the cursor on a valid row; the false result tells
  // RedrawEntry not to draw there.
  s.cursorRow = std::max(row, 1);
  s.cursorColumn = static_cast<int>(offset % s.screenColumns) + 1;
  return row >= 1;
}

// Writes cells directly, so a control code in the entry is drawn and can't move the cursor.
// Running to the longer of the two lengths blanks what a deletion left: from 5 characters to 4,
// index 4 gets a space.
void RedrawEntry(RunContext& context, const EntryAnchor& anchor, const LineEntry& entry,
                 std::size_t from, std::size_t oldLength) {
  std::size_t end = std::max(oldLength, entry.text.size());
  for (std::size_t i = from; i < end; ++i) {
    if (!PlaceAtEntryIndex(context, anchor, i)) continue;
    unsigned char code = i < entry.text.size() ? entry.text[i] : ' ';
    CellAt(context.console, context.console.cursorRow, context.console.cursorColumn) =
        Cell{code, context.console.textAttribute};
  }
  PlaceAtEntryIndex(context, anchor, entry.position);
}

std::optional<Key> NextKey(RunContext& context) {
  if (!context.console.inputRedirected) return context.consoleHost->readKey();
  for (;;) {
    std::optional<unsigned char> byte = context.consoleHost->readStandardInputByte();
    if (!byte) return std::nullopt;
    // The CR of a CR LF pair has already been passed on as a key.
    if (*byte == 0x0A) continue;
    if (*byte < 0x20) return KeyForControlByte(*byte);
    return Key{KeyName::Character, *byte};
  }
}

}  // namespace

void StartConsole(RunContext& context, ConsoleHost& host, ConsoleState initial) {
  // Only the address is kept: the host must outlive every use of this context's console.
  context.consoleHost = &host;
  context.console = std::move(initial);
}

ConsoleState& TheConsoleState(RunContext& context) {
  return context.console;
}
ConsoleHost& TheConsoleHost(RunContext& context) {
  return *context.consoleHost;
}

void RestoreConsole(RunContext& context) {
  context.consoleHost->restoreTerminal(context.console);
}

void ShowScreen(RunContext& context) {
  context.consoleHost->show(context.console);
}

bool InteractiveConsole(RunContext& context) {
  return !context.console.inputRedirected && !context.console.outputRedirected;
}

void ClearScreen(RunContext& context) {
  context.console.cursor = CursorLook::Hidden;
  BlankScreen(context.console);
}

void PrintText(RunContext& context, std::string_view text) {
  ConsoleState& s = context.console;
  context.console.cursor = CursorLook::Hidden;
  int column = s.outputRedirected ? s.outputColumn : s.cursorColumn;
  // At column 71 of 80 the room is 10: ten characters stay on the line, eleven start a new one.
  // Text at column 1 never gets a line end first, however long it is.
  long room = static_cast<long>(s.screenColumns) - column + 1;
  if (static_cast<long>(text.size()) > room && column != 1) OutputLineEnd(context);
  if (s.outputRedirected) {
    WriteRedirected(context, text);
  } else {
    for (unsigned char c : text) PutCharacter(s, c);
  }
}

void PrintLine(RunContext& context, std::string_view text) {
  PrintText(context, text);
  OutputLineEnd(context);
}

void PlaceCursor(RunContext& context, long row, long column, CallSite where) {
  // Checked as long, before the casts below could cut a large value down to one in range.
  if (row < 1 || row > context.console.screenRows || column < 1 ||
      column > context.console.screenColumns)
    RaiseFailure(context, kIllegalFunctionCall, where);
  context.console.cursorRow = static_cast<int>(row);
  context.console.cursorColumn = static_cast<int>(column);
}

Text ReadKeyboardLine(RunContext& context, std::string_view prompt, CallSite where) {
  ConsoleState& s = context.console;
  // With only the output redirected, the prompt goes to the file while the typing is still shown
  // on the screen. With both redirected the screen is left alone.
  bool echo = !(s.inputRedirected && s.outputRedirected);
  if (s.outputRedirected) {
    WriteRedirected(context, prompt);
  } else {
    for (unsigned char c : prompt) PutCharacter(s, c);
  }
  // A prompt that fills the row leaves the cursor one past the last column; the anchor must be a
  // real cell.
  if (echo && s.cursorColumn > s.screenColumns) LineEnd(s);
  EntryAnchor anchor{s.cursorRow, s.cursorColumn, s.scrollCount};
  LineEntry entry;
  for (;;) {
    if (echo) {
      s.cursor = entry.insertMode ? CursorLook::Block : CursorLook::Underline;
      ShowScreen(context);
    }
    std::optional<Key> key = NextKey(context);
    if (!key) {
      s.cursor = CursorLook::Hidden;
      // `*key` below is read without another check, so this must not return.
      RaiseFailure(context, kInputPastEndOfFile, where);
    }
    std::size_t oldLength = entry.text.size();
    EntryChange change = ApplyKey(entry, *key);
    if (change.bell) ++s.bellsPending;
    if (echo) {
      // A key that changes no text redraws no cell, but RedrawEntry still moves the cursor to the
      // entry's position.
      RedrawEntry(context, anchor, entry,
                  std::min(change.redrawFrom, std::max(oldLength, entry.text.size())), oldLength);
    }
    if (change.outcome == EntryOutcome::Abandoned) {
      s.cursor = CursorLook::Hidden;
      EndOnBreak(context);
    }
    if (change.outcome == EntryOutcome::Finished) break;
  }
  s.cursor = CursorLook::Hidden;
  // The file gets the finished line once, with no trace of the editing.
  if (s.outputRedirected) {
    WriteRedirected(context, entry.text);
    WriteRedirected(context, kLineEnd);
  }
  if (echo) LineEnd(s);
  return entry.text;
}

void ReleaseConsole(RunContext& context) {
  context.console.cursor = CursorLook::Underline;
  ShowScreen(context);
}

void ReclaimConsole(RunContext& context) {
  context.consoleHost->takeTerminalBack();
  context.console.cursor = CursorLook::Hidden;
  // A cursor on the last screen row, say 25 of 25, gets a line end before the program prints
  // again; on row 24 it stays.
  if (context.console.cursorRow >= context.console.screenRows) LineEnd(context.console);
}

namespace {

class ScreenForChild : public ChildConsole {
 public:
  ScreenForChild(RunContext& context, OutputKind output) : context_(context), output_(output) {}
  bool showsOutput() const override { return !context_.console.outputRedirected; }
  void show(std::string_view bytes) override {
    if (output_ == OutputKind::Dos) {
      WriteStandardOutput(context_, bytes);
      return;
    }
    std::string lines;
    // WriteStandardOutput keeps the column on LF, so each LF gets a CR before it to start the next
    // line at column 1.
    for (char byte : bytes) {
      if (byte == '\n') lines += '\r';
      lines += byte;
    }
    WriteStandardOutput(context_, lines);
  }
  void refresh() override { ShowScreen(context_); }
  void lend() override { ReleaseConsole(context_); }
  void takeBack() override { ReclaimConsole(context_); }

 private:
  RunContext& context_;
  OutputKind output_;
};

}  // namespace

// The drives are forgotten before the held signal is looked at, so no way out after the child has
// run keeps what was read earlier.
ChildOutcome RunChildOnConsole(RunContext& context, const std::string& program,
                               const std::vector<std::string>& arguments, ChildErrors errors,
                               OutputKind output, char* const* environment) {
  if (context.consoleHost->breakTyped()) EndOnBreak(context);
  ScreenForChild screen(context, output);
  ChildOutcome outcome = RunChild(program, arguments, screen, errors, environment);
  context.drives.forgetWhatWasRead();  // the child may have changed any drive
  if (outcome.heldSignal == SIGINT) EndOnBreak(context);
  if (outcome.heldSignal != 0) EndOnSignal(context, outcome.heldSignal);
  // A break typed while it ran has waited among the keys.
  if (context.consoleHost->breakTyped()) EndOnBreak(context);
  return outcome;
}

// Redirected bytes pass unchanged: no CR LF translation, and `outputColumn` stays as it was.
void WriteStandardOutput(RunContext& context, std::string_view bytes) {
  if (context.console.outputRedirected) {
    context.consoleHost->writeStandardOutput(bytes);
    return;
  }
  for (unsigned char c : bytes) PutConsoleOutputByte(context.console, c);
}

}  // namespace platform
