/*
 * Keeps a text screen in memory and applies two sets of printing rules to it. PutCharacter scrolls
 * only the rows above the bottom one, while PutConsoleOutputByte scrolls the whole screen. Both
 * share the cells, cursor and attribute in ConsoleState. After a glyph in the last column the
 * cursor rests one column beyond it, and the wrap waits for the next glyph, so a full row does not
 * scroll the screen too early.
 */
#include "terminal/screen_model.h"

#include <algorithm>

namespace terminal {

ConsoleState MakeConsoleState(int rows, int columns) {
  ConsoleState state;
  // The bottom row lies outside the scroll area, so two rows are the least that leave an area to
  // scroll.
  state.screenRows = std::max(rows, 2);
  state.screenColumns = std::max(columns, 1);
  state.cells.assign(static_cast<std::size_t>(state.screenRows * state.screenColumns), Cell{});
  return state;
}

int ScrollAreaBottom(const ConsoleState& state) {
  return state.screenRows - 1;
}

// Row and column count from 1 and are not checked: with 80 columns, row 2, column 1 is index 80.
// Column 81 would reach that same cell, so a pending wrap must be carried out before the call.
Cell& CellAt(ConsoleState& state, int row, int column) {
  return state.cells[static_cast<std::size_t>((row - 1) * state.screenColumns + column - 1)];
}

const Cell& CellAt(const ConsoleState& state, int row, int column) {
  return state.cells[static_cast<std::size_t>((row - 1) * state.screenColumns + column - 1)];
}

std::vector<std::uint8_t> RowCodes(const ConsoleState& state, int row) {
  std::vector<std::uint8_t> codes;
  for (int column = 1; column <= state.screenColumns; ++column)
    codes.push_back(CellAt(state, row, column).code);
  return codes;
}

static void BlankRows(ConsoleState& state, int firstRow, int lastRow) {
  for (int row = firstRow; row <= lastRow; ++row)
    for (int column = 1; column <= state.screenColumns; ++column)
      CellAt(state, row, column) = Cell{' ', state.textAttribute};
}

// Rows firstRow+1..lastRow move up by one; lastRow becomes blank.
static void ScrollRows(ConsoleState& state, int firstRow, int lastRow) {
  auto begin = state.cells.begin() + (firstRow - 1) * state.screenColumns;
  auto end = state.cells.begin() + lastRow * state.screenColumns;
  // The rotation carries the old first row round to lastRow, which is why that row must be blanked
  // afterwards.
  std::rotate(begin, begin + state.screenColumns, end);
  BlankRows(state, lastRow, lastRow);
  ++state.scrollCount;
}

// With 25 rows, row 10 goes to 11, and row 24 stays while the area scrolls. A cursor on row 25 is
// brought back to 24, also with a scroll.
void LineEnd(ConsoleState& state) {
  int bottom = ScrollAreaBottom(state);
  state.cursorColumn = 1;
  if (state.cursorRow >= state.screenRows) {
    state.cursorRow = bottom;
    ScrollRows(state, 1, bottom);
  } else if (state.cursorRow < bottom) {
    ++state.cursorRow;
  } else {
    ScrollRows(state, 1, bottom);
  }
}

void PutGlyph(ConsoleState& state, std::uint8_t code) {
  if (state.cursorColumn > state.screenColumns) LineEnd(state);
  CellAt(state, state.cursorRow, state.cursorColumn) = Cell{code, state.textAttribute};
  ++state.cursorColumn;
}

void BlankScreen(ConsoleState& state) {
  BlankRows(state, 1, state.screenRows);
  state.cursorRow = 1;
  state.cursorColumn = 1;
  ++state.clearCount;
}

void PutCharacter(ConsoleState& state, std::uint8_t code) {
  int bottom = ScrollAreaBottom(state);
  int& row = state.cursorRow;
  int& column = state.cursorColumn;
  column = std::min(column, state.screenColumns + 1);
  switch (code) {
    case 0x07:
      ++state.bellsPending;
      break;
    case 0x09:
      // Writes at least one blank and stops at a tab stop or the right edge: from column 3 it
      // fills 3 to 8 and ends on 9.
      do PutGlyph(state, ' ');
      while ((state.cursorColumn - 1) % 8 != 0 && state.cursorColumn <= state.screenColumns);
      break;
    // Either code makes a full line end, so the pair CR LF moves down twice.
    case 0x0A:
    case 0x0D:
      LineEnd(state);
      break;
    case 0x0B:
      row = 1;
      column = 1;
      break;
    case 0x0C:
      BlankScreen(state);
      break;
    case 0x1C:
      // At the last column the cursor goes to the start of the next row, but never below the
      // scroll area.
      if (column < state.screenColumns) {
        ++column;
      } else if (row < bottom) {
        ++row;
        column = 1;
      }
      break;
    case 0x1D:
      if (column > 1) {
        column = std::min(column - 1, state.screenColumns);
      } else if (row > 1) {
        --row;
        column = state.screenColumns;
      }
      break;
    case 0x1E:
      row = std::max(1, std::min(row, bottom + 1) - 1);
      break;
    case 0x1F:
      // From the bottom row, outside the scroll area, this moves up: with 25 rows, row 25 becomes
      // 24.
      row = std::min(bottom, row + 1);
      break;
    default:
      PutGlyph(state, code);
  }
}

void PutConsoleOutputByte(ConsoleState& state, std::uint8_t code) {
  int& column = state.cursorColumn;
  switch (code) {
    case 0x07:
      ++state.bellsPending;
      return;
    case 0x0D:
      column = 1;
      return;
    case 0x0A:
      // The whole screen scrolls once the bottom row is passed, as it does under DOS.
      if (state.cursorRow < state.screenRows)
        ++state.cursorRow;
      else
        ScrollRows(state, 1, state.screenRows);
      return;
    case 0x08:
      // A pending wrap counts as the last column first, so with 80 columns the cursor goes from 81
      // to 79.
      column = std::max(1, std::min(column, state.screenColumns) - 1);
      return;
    case 0x09:
      // The blanks take the normal glyph path, so a tab wraps and scrolls as text does.
      do PutConsoleOutputByte(state, ' ');
      while ((column - 1) % 8 != 0 && column <= state.screenColumns);
      return;
    default:
      if (column > state.screenColumns) {
        column = 1;
        PutConsoleOutputByte(state, 0x0A);
      }
      CellAt(state, state.cursorRow, column) = Cell{code, state.textAttribute};
      ++column;
  }
}

}  // namespace terminal
