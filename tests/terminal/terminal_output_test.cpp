/*
 * Checks the bytes that TerminalOutput sends by feeding them to a libvterm emulator and comparing
 * its screen with the model. A render sends only what differs from the one before, so each test
 * keeps one TerminalOutput and one Emulator in step and feeds the bytes in the order they were
 * made. Some tests also compare the bytes themselves, and others the scrollback, which shows what
 * a user could still scroll up to.
 */
#include "terminal/terminal_output.h"

#include <gtest/gtest.h>
#include <vterm.h>

#include "dos/cp437.h"

using namespace terminal;

namespace {

std::string TextOf(int columns, const VTermScreenCell* cells) {
  std::string text;
  for (int column = 0; column < columns; ++column) {
    // An emulator cell that was never written holds 0 and counts as a blank. A glyph without a
    // code in the page becomes "?", so a wrong character shows up in the comparison.
    char32_t glyph = cells[column].chars[0] == 0 ? U' ' : cells[column].chars[0];
    text += static_cast<char>(dos::CodeOfGlyph(glyph).value_or('?'));
  }
  return text.erase(text.find_last_not_of(' ') + 1);
}

// A terminal emulator that is fed what the renderer sends, with the scrollback it keeps.
class Emulator {
 public:
  explicit Emulator(int rows = 25, int columns = 80)
      : vt_(vterm_new(rows, columns)), rows_(rows), columns_(columns) {
    vterm_set_utf8(vt_, 1);
    VTermScreen* screen = vterm_obtain_screen(vt_);
    // The emulator keeps both pointers: the callback table is static for that reason, and an
    // Emulator must stay where it was built, because PushLine gets this address back as its user
    // pointer.
    vterm_screen_set_callbacks(screen, &kCallbacks, this);
    vterm_screen_reset(screen, 1);
  }
  ~Emulator() { vterm_free(vt_); }
  void feed(const std::string& bytes) { vterm_input_write(vt_, bytes.data(), bytes.size()); }
  void resize(int rows, int columns) {
    rows_ = rows;
    columns_ = columns;
    vterm_set_size(vt_, rows, columns);
  }
  // Rows and columns are one-based here like the model's, and libvterm counts from zero. The glyph
  // comes back undecoded, so 0 stands for an empty cell.
  char32_t glyph(int row, int column) const {
    VTermScreenCell cell{};
    vterm_screen_get_cell(vterm_obtain_screen(vt_), VTermPos{row - 1, column - 1}, &cell);
    return cell.chars[0];
  }
  // Row `row` (1-based) as code page 437, trailing blanks dropped.
  std::string row(int row) const {
    std::vector<VTermScreenCell> cells(static_cast<std::size_t>(columns_));
    for (int column = 0; column < columns_; ++column)
      vterm_screen_get_cell(vterm_obtain_screen(vt_), VTermPos{row - 1, column},
                            &cells[static_cast<std::size_t>(column)]);
    return TextOf(columns_, cells.data());
  }
  // This position is libvterm's own and zero-based, so tests add 1 before comparing it with the
  // model.
  VTermPos cursor() const {
    VTermPos position;
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &position);
    return position;
  }
  // Oldest line first, with trailing blanks dropped. Lines are only added, since no callback hands
  // them back when the window grows.
  std::vector<std::string> scrollback;

 private:
  // Called by libvterm for each line that leaves the top of the screen; the cells are valid only
  // during the call, so their text is taken at once.
  static int PushLine(int columns, const VTermScreenCell* cells, void* user) {
    static_cast<Emulator*>(user)->scrollback.push_back(TextOf(columns, cells));
    return 1;
  }
  static constexpr VTermScreenCallbacks kCallbacks = {nullptr, nullptr, nullptr,  nullptr,
                                                      nullptr, nullptr, PushLine, nullptr};
  VTerm* vt_;
  int rows_, columns_;
};

std::string ModelRow(const ConsoleState& state, int row) {
  std::vector<std::uint8_t> codes = RowCodes(state, row);
  std::string text(codes.begin(), codes.end());
  return text.erase(text.find_last_not_of(' ') + 1);
}

// Sets the cells directly and leaves the cursor where it was, so the cursor sequences in the
// expected bytes stay predictable. The rest of the row is blanked, and text beyond the last column
// is dropped.
void Write(ConsoleState& state, int row, const std::string& text) {
  for (int column = 1; column <= state.screenColumns; ++column)
    CellAt(state, row, column).code =
        column <= static_cast<int>(text.size()) ? static_cast<std::uint8_t>(text[column - 1]) : ' ';
}

std::string Numbered(const char* word, int n) {
  return word + std::string(n < 10 ? " 0" : " ") + std::to_string(n);
}

}  // namespace

TEST(TerminalOutput, DrawsGlyphsOfCodePage437AndTheCursor) {
  ConsoleState state = MakeConsoleState(25, 80);
  // PutGlyph draws control codes as well, so 0x07 gives a bullet and no bell.
  for (unsigned char code : {0x01, 0x07, 0x41, 0xB0, 0xDB, 0x7F}) PutGlyph(state, code);
  // The last cell of the last row is the one where a terminal that wraps by itself could scroll
  // the screen.
  CellAt(state, 25, 80).code = 'z';
  state.cursorRow = 3;
  state.cursorColumn = 81;  // pending wrap: shown on the last column
  TerminalOutput output;
  Emulator terminal;
  terminal.feed(output.render(state));
  EXPECT_EQ(terminal.glyph(1, 1), U'☺');
  EXPECT_EQ(terminal.glyph(1, 2), U'•');
  EXPECT_EQ(terminal.glyph(1, 3), U'A');
  EXPECT_EQ(terminal.glyph(1, 4), U'░');
  EXPECT_EQ(terminal.glyph(1, 5), U'█');
  EXPECT_EQ(terminal.glyph(1, 6), U'⌂');
  EXPECT_EQ(terminal.glyph(25, 80), U'z');
  EXPECT_EQ(terminal.cursor().row, 2);
  EXPECT_EQ(terminal.cursor().col, 79);
}

TEST(TerminalOutput, FirstScreenKeepsWhatTheShellLeftAndDrawsNoBlankRow) {
  ConsoleState state = MakeConsoleState(25, 80);
  Write(state, 1, "Title");
  Write(state, 3, " x");
  Emulator terminal;
  terminal.feed("$ ls\r\nfile\r\n$ vorlset\r\n");
  TerminalOutput output;
  std::string bytes = output.render(state);
  terminal.feed(bytes);
  // Wrapping is switched off first. The 25 line feeds push the shell's lines out before the screen
  // is cleared: its cursor is on row 4, 21 of them reach row 25 and the other 4 scroll, which
  // gives the four lines expected in the scrollback. Row 2 is blank and is skipped by moving
  // straight to row 3.
  EXPECT_EQ(bytes, "\x1b[?7l\r" + std::string(25, '\n') + "\x1b[H\x1b[J" +
                       "Title\x1b[3H x\x1b[H\x1b[?25l");
  EXPECT_EQ(terminal.scrollback, (std::vector<std::string>{"$ ls", "file", "$ vorlset", ""}));
  for (int row = 1; row <= 25; ++row) EXPECT_EQ(terminal.row(row), ModelRow(state, row)) << row;
}

TEST(TerminalOutput, ChangedRowsDrawnUpToTheirLastNonBlankCell) {
  struct Case {
    std::string before, after, sent;
  };
  // Drawing begins at the first cell that differs. "hello" and "help" part at column 4, so "p"
  // goes there and the erase removes the "o". For "a  b" the blanks in columns 2 and 3 match
  // already, and only the erase at column 4 is left. A row that doesn't get shorter needs no
  // erase.
  for (const Case& c : {
           Case{"hello", "help", "\x1b[2;4Hp\x1b[K"},
           Case{"ab", "abcd", "\x1b[2;3Hcd"},
           Case{"abc", "", "\x1b[2H\x1b[K"},
           Case{"a  b", "a", "\x1b[2;4H\x1b[K"},
           Case{"", "  z", "\x1b[2;3Hz"},
           Case{"same", "same", ""},
       }) {
    ConsoleState state = MakeConsoleState(4, 10);
    Write(state, 2, c.before);
    TerminalOutput output;
    Emulator terminal(4, 10);
    terminal.feed(output.render(state));
    Write(state, 2, c.after);
    // The bell has to come with the next render and only once: render sends it after the drawing
    // and sets the count back to 0.
    ++state.bellsPending;
    std::string bytes = output.render(state);
    terminal.feed(bytes);
    // The cursor goes back to where the model has it, at the top left.
    EXPECT_EQ(bytes, c.sent + "\a" + (c.sent.empty() ? "" : "\x1b[H")) << c.before;
    EXPECT_EQ(terminal.row(2), c.after) << c.before;
    EXPECT_EQ(state.bellsPending, 0);
  }
  ConsoleState state = MakeConsoleState(4, 10);
  TerminalOutput output;
  // The first render draws the full screen and is thrown away, so that the next ones show the
  // cursor change alone, and then nothing when nothing has changed.
  output.render(state);
  state.cursor = CursorLook::Block;
  EXPECT_EQ(output.render(state), "\x1b[2 q\x1b[?25h");
  EXPECT_EQ(output.render(state), "");
}

TEST(TerminalOutput, ClearedScreenGoesIntoTheScrollback) {
  ConsoleState state = MakeConsoleState(25, 80);
  Write(state, 1, "usage");
  Write(state, 20, "press any key");
  TerminalOutput output;
  Emulator terminal;
  terminal.feed(output.render(state));
  BlankScreen(state);
  Write(state, 1, "list");
  terminal.feed(output.render(state));
  // The first entry is left out because it is the terminal's row from before the program: the
  // first render pushes it, as its 25 line feeds from row 1 scroll once.
  std::vector<std::string> pushed(terminal.scrollback.begin() + 1, terminal.scrollback.end());
  std::vector<std::string> screen(20, "");
  screen.front() = "usage";
  screen.back() = "press any key";
  EXPECT_EQ(pushed, screen);  // down to the last row that was not blank
  EXPECT_EQ(terminal.row(1), "list");
  for (int row = 2; row <= 25; ++row) EXPECT_EQ(terminal.row(row), "") << row;
}

// The console's printing scrolls the rows above the bottom row; another program's output
// scrolls the whole screen. Either way every line that leaves the top is in the scrollback,
// however many lines moved between two renders (up to a screenful, which every line was on).
TEST(TerminalOutput, ScrolledOffLinesReachTheScrollbackInOrder) {
  struct Case {
    bool wholeScreen;
    int linesPerRender;
  };
  // The largest batches stay one line below the height that scrolls: 23 of the 24 rows above the
  // bottom one, and 24 of all 25.
  for (Case c : {Case{false, 1}, Case{false, 4}, Case{false, 23}, Case{true, 1}, Case{true, 7},
                 Case{true, 24}}) {
    ConsoleState state = MakeConsoleState(25, 80);
    if (!c.wholeScreen) Write(state, 25, "the bottom row");
    TerminalOutput output;
    Emulator terminal;
    // The bytes of all renders are collected and fed in one go at the end, since the last check
    // searches them for repeated lines.
    std::string sent = output.render(state);
    std::vector<std::string> printed;
    for (int n = 1; n <= 60; ++n) {
      printed.push_back(Numbered("line", n));
      if (c.wholeScreen) {
        // The line stays on the cursor's row until the next one begins.
        for (char code : (n > 1 ? "\r\n" : "") + printed.back()) PutConsoleOutputByte(state, code);
      } else {
        for (char code : printed.back()) PutGlyph(state, code);
        LineEnd(state);
      }
      if (n % c.linesPerRender == 0) sent += output.render(state);
    }
    // Picks up what the last full batch left over; with 7 lines per render, 60 leaves 4 of them.
    sent += output.render(state);
    terminal.feed(sent);
    std::string label = testing::PrintToString(std::pair(c.wholeScreen, c.linesPerRender));
    for (int row = 1; row <= 25; ++row)
      EXPECT_EQ(terminal.row(row), ModelRow(state, row)) << label << " row " << row;
    // The first line pushed is the cursor's row when the program started.
    std::vector<std::string> shown(terminal.scrollback.begin() + 1, terminal.scrollback.end());
    // Scrollback followed by the rows still on the screen must give the printed lines exactly, so
    // a line lost, doubled or out of order at the join shows up here.
    for (int row = 1; row <= 25; ++row)
      if (!ModelRow(state, row).empty()) shown.push_back(ModelRow(state, row));
    if (!c.wholeScreen) printed.push_back("the bottom row");
    EXPECT_EQ(shown, printed) << label;
    // The terminal moved the rows itself: each line was sent once.
    for (const std::string& line : printed) {
      std::size_t first = sent.find(line);
      EXPECT_NE(first, std::string::npos) << label << line;
      EXPECT_EQ(sent.find(line, first + 1), std::string::npos) << label << line;
    }
  }
}

TEST(TerminalOutput, ResizedWindowShowsTheModelClippedOrWhole) {
  ConsoleState state = MakeConsoleState(25, 80);
  for (int row = 1; row <= 25; ++row)
    Write(state, row, Numbered("row", row) + std::string(73, '.'));
  state.cursorRow = 12;
  state.cursorColumn = 70;
  TerminalOutput output;
  Emulator terminal;
  terminal.feed(output.render(state));
  // Expects the top left part of the model, with the cursor held at the window's edge when the
  // model has it further out: column 70 shows at 60. For a larger window the caller passes the
  // model's 25 rows, as there are no more to compare.
  auto expectClipped = [&](int rows, int columns, const std::string& when) {
    for (int row = 1; row <= rows; ++row)
      EXPECT_EQ(terminal.row(row), ModelRow(state, row).substr(0, columns)) << when << row;
    EXPECT_EQ(terminal.cursor().row + 1, std::min(state.cursorRow, rows)) << when;
    EXPECT_EQ(terminal.cursor().col + 1, std::min(state.cursorColumn, columns)) << when;
  };

  // The emulator takes its new size first, as a real window does, and then gets the bytes that
  // redraw it for that size.
  terminal.resize(20, 60);
  terminal.feed(output.resize(20, 60));
  expectClipped(20, 60, "smaller ");
  // Changes and scrolling on the smaller window stay within it.
  Write(state, 5, "a row that is longer than the sixty columns of the window, to the end");
  Write(state, 22, "beyond the window");
  terminal.feed(output.render(state));
  expectClipped(20, 60, "changed ");
  // Counted after the resize, so that only lines pushed by the scrolling below are compared.
  std::size_t pushedBefore = terminal.scrollback.size();
  for (int n = 0; n < 3; ++n) {
    // Row 24 is the end of the scroll area, so each line end moves the rows above the last up by
    // one.
    state.cursorRow = 24;
    LineEnd(state);
  }
  terminal.feed(output.render(state));
  expectClipped(20, 60, "scrolled ");
  ASSERT_EQ(terminal.scrollback.size(), pushedBefore + 3);
  // Lines reach the scrollback as wide as the window: 6 + 54 = 60 characters.
  EXPECT_EQ(terminal.scrollback[pushedBefore], "row 01" + std::string(54, '.'));

  terminal.resize(30, 100);
  terminal.feed(output.resize(30, 100));
  expectClipped(25, 100, "larger ");
  for (int row = 26; row <= 30; ++row) EXPECT_EQ(terminal.row(row), "") << row;
}
