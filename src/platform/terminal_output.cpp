/*
 * Turns the console's state into the escape sequences that bring the terminal up to date. A copy
 * of the last cells and cursor is kept, and only what differs from it is sent. The returned text
 * therefore has to reach the terminal, complete and in order, or later calls leave out changes
 * that are still needed.
 */
#include "platform/terminal_output.h"

#include <algorithm>

#include "dos/cp437.h"

namespace {

std::string MoveTo(int row, int column) {
  return "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
}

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
  // On 80 columns a pending wrap has the cursor at 81, which is shown at 80.
  return std::min(state.cursorColumn, state.screenColumns);
}

}  // namespace

std::string TerminalOutput::render(ConsoleState& state) {
  std::string out;
  // A kept copy of another size can't be compared cell by cell, so the whole screen is sent.
  bool unknown = shown_.size() != state.cells.size();
  if (unknown) out += "\x1b[?7l";  // no autowrap: the last cell of a row never scrolls
  for (int row = 1; row <= state.screenRows; ++row) {
    auto begin = state.cells.begin() + (row - 1) * state.screenColumns;
    auto end = begin + state.screenColumns;
    if (!unknown && std::equal(begin, end, shown_.begin() + (row - 1) * state.screenColumns))
      continue;
    out += MoveTo(row, 1);
    for (auto cell = begin; cell != end; ++cell) dos::AppendUtf8(out, dos::GlyphOf(cell->code));
    // Writing the row moved the terminal's cursor, so it must be placed again even if the
    // program's cursor stayed put.
    cursorKnown_ = false;
  }
  shown_ = state.cells;
  out.append(static_cast<std::size_t>(state.bellsPending), '\a');
  // Cleared in the caller's state, so that a bell sounds once and not at each render.
  state.bellsPending = 0;
  int column = VisibleColumn(state);
  if (!cursorKnown_ || shownRow_ != state.cursorRow || shownColumn_ != column) {
    out += MoveTo(state.cursorRow, column);
    shownRow_ = state.cursorRow;
    shownColumn_ = column;
  }
  if (!cursorKnown_ || shownLook_ != state.cursor || unknown) out += Shape(state.cursor);
  shownLook_ = state.cursor;
  cursorKnown_ = true;
  return out;
}

std::string TerminalOutput::finalCursor(const ConsoleState& state) {
  // Undoes what render set: autowrap is turned on again, and the cursor is visible in its default
  // shape.
  return MoveTo(state.cursorRow, VisibleColumn(state)) + "\x1b[?7h\x1b[0 q\x1b[?25h";
}
