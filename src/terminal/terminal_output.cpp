/*
 * Works out the bytes that bring a terminal from what it shows to what the screen model holds.
 * render() first deals with a cleared or scrolled screen, letting old lines go into the terminal's
 * scrollback, then redraws the rows that still differ and places the cursor. onTerminal_ and the
 * terminal's cursor position mirror what the bytes sent so far have done, so each method that adds
 * bytes must update them too. model_ and the model's cursor are kept so that resize() can draw
 * again without a ConsoleState. Nothing is written here; the caller must send each returned
 * string, in order.
 */
#include "terminal/terminal_output.h"

#include <algorithm>

#include "dos/cp437.h"

namespace terminal {

namespace {

// Rows and columns count from 1, and a column of 1 is left out to save bytes: row 5, column 1
// gives ESC [5H, and row 5, column 2 gives ESC [5;2H.
std::string MoveTo(int row, int column) {
  if (column == 1) return row == 1 ? "\x1b[H" : "\x1b[" + std::to_string(row) + "H";
  return "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
}

constexpr char kEraseToEndOfLine[] = "\x1b[K";
constexpr char kEraseWindow[] = "\x1b[H\x1b[J";

std::string Shape(CursorLook look) {
  switch (look) {
    case CursorLook::Hidden:
      return "\x1b[?25l";
    case CursorLook::Underline:
      return "\x1b[4 q\x1b[?25h";
    case CursorLook::Block:
      return "\x1b[2 q\x1b[?25h";
  }
  return {};
}

// The visible cursor stands on the last column while a wrap is pending.
int VisibleColumn(const ConsoleState& state) {
  // On 80 columns, a cursor column of 81 gives 80.
  return std::min(state.cursorColumn, state.screenColumns);
}

// Compares glyphs, not codes, so a change between two codes drawn the same sends nothing.
bool LookAlike(const Cell& a, const Cell& b) {
  return dos::GlyphOf(a.code) == dos::GlyphOf(b.code);
}

bool IsBlank(const Cell& cell) {
  return dos::GlyphOf(cell.code) == U' ';
}

}  // namespace

TerminalOutput::TerminalOutput(int windowRows, int windowColumns)
    : windowRows_(windowRows), windowColumns_(windowColumns) {}

int TerminalOutput::visibleRows() const {
  return std::min(rows_, windowRows_);
}

int TerminalOutput::visibleColumns() const {
  return std::min(columns_, windowColumns_);
}

void TerminalOutput::start(const ConsoleState& state, std::string& out) {
  rows_ = state.screenRows;
  columns_ = state.screenColumns;
  // No window size was given, so the window is taken to be as large as the model.
  if (windowRows_ <= 0 || windowColumns_ <= 0) {
    windowRows_ = rows_;
    windowColumns_ = columns_;
  }
  model_.assign(state.cells.size(), Cell{});
  onTerminal_ = model_;
  // No autowrap, so that the last cell of a row never scrolls. Then every line down to the
  // cursor's is pushed into the terminal's scrollback, as the shell left them.
  out += "\x1b[?7l\r";
  out.append(static_cast<std::size_t>(windowRows_), '\n');
  out += kEraseWindow;
  terminalRow_ = terminalColumn_ = 1;
  // Makes the first drawCursor() send the shape whatever look_ holds.
  lookShown_ = false;
}

void TerminalOutput::pushScreenIntoScrollback(std::string& out) {
  // The lowest row with something on it. Only the rows down to it are pushed out, so with text on
  // rows 1 to 3 the scrollback gets three lines and no blank ones from below.
  int last = 0;
  for (int row = 1; row <= visibleRows(); ++row)
    for (int column = 1; column <= visibleColumns(); ++column)
      if (!IsBlank(onTerminal_[static_cast<std::size_t>((row - 1) * columns_ + column - 1)]))
        last = row;
  if (last == 0) return;
  out += MoveTo(windowRows_, 1);
  out.append(static_cast<std::size_t>(last), '\n');
  std::fill(onTerminal_.begin(), onTerminal_.end(), Cell{});
  // Zero matches no real position, so the next drawing places the cursor outright.
  terminalRow_ = terminalColumn_ = 0;
}

void TerminalOutput::scrollLikeTheModel(const ConsoleState& state, std::string& out) {
  // Lines scrolled since the last render, however many renders' worth of output that was.
  long moved = state.scrollCount - scrollCount_;
  auto rowMatches = [&](const std::vector<Cell>& shown, int row) {
    auto at = static_cast<std::ptrdiff_t>((row - 1) * columns_);
    return std::equal(shown.begin() + at, shown.begin() + at + visibleColumns(),
                      state.cells.begin() + at, LookAlike);
  };
  // The console's printing scrolls its scroll area and keeps the bottom row; another
  // program's output scrolls the whole screen. Whichever leaves fewer rows to draw is shown.
  std::vector<Cell> best;
  // Starting at -1 lets the first candidate win at once; a later one must match more rows, so a
  // tie goes to the whole screen.
  int bestMatches = -1, bestBottom = 0, bestLines = 0;
  for (int bottom : {rows_, ScrollAreaBottom(state)}) {
    int bottomShown = std::min(bottom, visibleRows());
    // Scrolling further than the region is high only blanks it: 100 lines in 24 rows count as 24.
    int lines = static_cast<int>(std::min<long>(moved, bottomShown));
    std::vector<Cell> shifted = onTerminal_;
    auto regionEnd = shifted.begin() + bottomShown * columns_;
    // Tries the scroll on a copy: the top lines turn to the region's end and are blanked there, as
    // the terminal would do.
    std::rotate(shifted.begin(), shifted.begin() + lines * columns_, regionEnd);
    std::fill(regionEnd - lines * columns_, regionEnd, Cell{});
    int matches = 0;
    for (int row = 1; row <= visibleRows(); ++row) matches += rowMatches(shifted, row) ? 1 : 0;
    if (matches > bestMatches) {
      bestMatches = matches;
      bestBottom = bottomShown;
      bestLines = lines;
      best = std::move(shifted);
    }
  }
  if (bestLines == 0) return;
  // Line feeds at the bottom of a region that begins at the top row: the terminal keeps what
  // leaves the top in its scrollback.
  bool region = bestBottom < windowRows_;
  // Setting a region also moves the cursor, so the position comes after it. In a 25-row window,
  // three lines in an area ending at row 24 give ESC [1;24r, ESC [24H, three line feeds and ESC
  // [r.
  if (region) out += "\x1b[1;" + std::to_string(bestBottom) + "r";
  out += MoveTo(bestBottom, 1);
  out.append(static_cast<std::size_t>(bestLines), '\n');
  if (region) out += "\x1b[r";
  onTerminal_ = std::move(best);
  terminalRow_ = terminalColumn_ = 0;
}

void TerminalOutput::drawRows(const std::vector<Cell>& cells, std::string& out) {
  int columns = visibleColumns();
  for (int row = 1; row <= visibleRows(); ++row) {
    auto at = static_cast<std::size_t>((row - 1) * columns_);
    const Cell* wanted = cells.data() + at;
    Cell* shown = onTerminal_.data() + at;
    // The same codes look alike: a row left as it was costs no look at its glyphs.
    if (std::equal(wanted, wanted + columns, shown,
                   [](const Cell& a, const Cell& b) { return a.code == b.code; }))
      continue;
    // The first column that differs, the last one wanted non-blank and the last one now shown
    // non-blank. Going from "DIR C:" to "DIR" they are 5, 3 and 6: nothing is printed, the cursor
    // goes to column 5 and the rest of the line is erased.
    int first = 0, last = 0, lastShown = 0;
    for (int column = columns; column >= 1; --column) {
      if (!LookAlike(wanted[column - 1], shown[column - 1])) first = column;
      if (last == 0 && !IsBlank(wanted[column - 1])) last = column;
      if (lastShown == 0 && !IsBlank(shown[column - 1])) lastShown = column;
    }
    // The codes differ but the glyphs do not.
    if (first == 0) continue;
    if (terminalRow_ != row || terminalColumn_ != first) {
      // Drawing the unchanged cells before the first change may be shorter than placing the
      // cursor on it.
      std::string place = MoveTo(row, first), fromStart = MoveTo(row, 1);
      // On row 5 with the first change in column 2, ESC [5;2H takes six bytes, while ESC [5H and
      // one ASCII character take five, so the character is drawn again. The loop stops as soon as
      // this way is no shorter.
      for (int column = 1; column < first && fromStart.size() < place.size(); ++column)
        dos::AppendUtf8(fromStart, dos::GlyphOf(wanted[column - 1].code));
      if (fromStart.size() < place.size()) place = fromStart;
      out += place;
    }
    for (int column = first; column <= last; ++column)
      dos::AppendUtf8(out, dos::GlyphOf(wanted[column - 1].code));
    if (lastShown > last) out += kEraseToEndOfLine;
    std::copy(wanted, wanted + columns, shown);
    terminalRow_ = row;
    // With autowrap off, the cursor stays on the window's last column after a character is printed
    // there.
    terminalColumn_ = first <= last ? std::min(last + 1, windowColumns_) : first;
  }
}

void TerminalOutput::drawCursor(int row, int column, CursorLook look, std::string& out) {
  row = std::min(row, windowRows_);
  column = std::min(column, windowColumns_);
  if (terminalRow_ != row || terminalColumn_ != column) {
    out += MoveTo(row, column);
    terminalRow_ = row;
    terminalColumn_ = column;
  }
  if (!lookShown_ || look_ != look) out += Shape(look);
  look_ = look;
  lookShown_ = true;
}

std::string TerminalOutput::render(ConsoleState& state) {
  std::string out;
  if (model_.empty())
    start(state, out);
  else if (state.clearCount != clearCount_)
    pushScreenIntoScrollback(out);
  else if (state.scrollCount != scrollCount_)
    scrollLikeTheModel(state, out);
  scrollCount_ = state.scrollCount;
  clearCount_ = state.clearCount;
  // After the push or scroll, as it compares with what those left in onTerminal_.
  drawRows(state.cells, out);
  model_ = state.cells;
  out.append(static_cast<std::size_t>(state.bellsPending), '\a');
  state.bellsPending = 0;
  // Kept unclipped; drawCursor() clips it to the window, so a window that grows again gets the
  // true place.
  modelCursorRow_ = state.cursorRow;
  modelCursorColumn_ = VisibleColumn(state);
  drawCursor(modelCursorRow_, modelCursorColumn_, state.cursor, out);
  return out;
}

std::string TerminalOutput::resize(int windowRows, int windowColumns) {
  windowRows_ = windowRows;
  windowColumns_ = windowColumns;
  // Before the first render only the size is noted, and start() then uses it.
  if (model_.empty()) return {};
  std::string out = kEraseWindow;
  // The window was just erased, so each non-blank cell counts as changed and is drawn again.
  std::fill(onTerminal_.begin(), onTerminal_.end(), Cell{});
  terminalRow_ = terminalColumn_ = 1;
  drawRows(model_, out);
  drawCursor(modelCursorRow_, modelCursorColumn_, look_, out);
  return out;
}

std::string TerminalOutput::finalCursor(const ConsoleState& state) {
  return MoveTo(state.cursorRow, VisibleColumn(state)) + "\x1b[?7h\x1b[0 q\x1b[?25h";
}

}  // namespace terminal
