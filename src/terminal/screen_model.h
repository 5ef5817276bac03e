#pragma once
// The text screen as data: cells, cursor, scroll area. Knows nothing of terminals.

#include <cstdint>
#include <string_view>
#include <vector>

namespace terminal {

struct Cell {
  std::uint8_t code = ' ';
  std::uint8_t attribute = 0x07;
  bool operator==(const Cell&) const = default;
};

enum class CursorLook { Hidden, Underline, Block };

struct ConsoleState {
  int screenColumns = 80;
  int screenRows = 25;
  int cursorRow = 1;
  int cursorColumn = 1;  // screenColumns + 1: the last column was just written (pending wrap)
  std::uint8_t textAttribute = 0x07;
  CursorLook cursor = CursorLook::Hidden;
  bool outputRedirected = false;
  bool inputRedirected = false;
  int outputColumn = 1;
  std::vector<Cell> cells;  // row-major, screenRows x screenColumns
  int bellsPending = 0;     // rung by the terminal the next time it shows the screen
  long scrollCount = 0;     // how often the scroll area (or the whole screen) has moved up
  long clearCount = 0;      // how often the whole screen has been blanked
};

ConsoleState MakeConsoleState(int rows, int columns);

int ScrollAreaBottom(const ConsoleState& state);
Cell& CellAt(ConsoleState& state, int row, int column);
const Cell& CellAt(const ConsoleState& state, int row, int column);

// The text of one row, a byte per cell, for checking and for tests.
std::vector<std::uint8_t> RowCodes(const ConsoleState& state, int row);

// The console's own printing rules.
void LineEnd(ConsoleState& state);
void PutGlyph(ConsoleState& state, std::uint8_t code);
void PutCharacter(ConsoleState& state, std::uint8_t code);  // control codes act, others are glyphs
void BlankScreen(ConsoleState& state);

// Bytes that another program (or the failure report) writes to the screen, as a DOS console
// shows them: CR to column 1, LF one row down, backspace one left, tab, bell, all else a glyph.
void PutConsoleOutputByte(ConsoleState& state, std::uint8_t code);

}  // namespace terminal
