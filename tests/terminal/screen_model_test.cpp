/*
 * Checks the screen model without a terminal. Writing changes cells and the one-based cursor in a
 * ConsoleState, and RowCodes reads a row back. PutCharacter and PutConsoleOutputByte treat some
 * control codes differently, and LineEnd scrolls only the rows above the last.
 */
#include "terminal/screen_model.h"

#include <gtest/gtest.h>

using namespace terminal;

namespace {

std::string Row(const ConsoleState& state, int row) {
  // On a blank row the search finds nothing, and npos + 1 wraps to 0, so the whole text is erased.
  std::vector<std::uint8_t> codes = RowCodes(state, row);
  std::string text(codes.begin(), codes.end());
  return text.erase(text.find_last_not_of(' ') + 1);
}

void Put(ConsoleState& state, std::string_view text) {
  for (unsigned char c : text) PutCharacter(state, c);
}

}  // namespace

TEST(ScreenModel, TabGoesToTheNextEighthColumn) {
  struct Case {
    int from, to;
  };
  for (Case c : {Case{1, 9}, Case{8, 9}, Case{9, 17}}) {
    ConsoleState state = MakeConsoleState(25, 80);
    state.cursorColumn = c.from;
    PutCharacter(state, '\t');
    EXPECT_EQ(state.cursorColumn, c.to) << c.from;
  }
}

TEST(ScreenModel, ControlCodesMoveTheCursor) {
  ConsoleState state = MakeConsoleState(25, 80);
  state.cursorRow = 10;
  state.cursorColumn = 80;
  // Right from column 80 goes on to the next row, and left from column 1 returns to the end of the
  // row before.
  PutCharacter(state, 0x1C);
  EXPECT_EQ(std::pair(state.cursorRow, state.cursorColumn), std::pair(11, 1));
  PutCharacter(state, 0x1D);
  EXPECT_EQ(std::pair(state.cursorRow, state.cursorColumn), std::pair(10, 80));
  PutCharacter(state, 0x1E);
  EXPECT_EQ(state.cursorRow, 9);
  state.cursorRow = 24;
  PutCharacter(state, 0x1F);
  EXPECT_EQ(state.cursorRow, 24);  // not past the scroll area
  PutCharacter(state, 0x0B);
  EXPECT_EQ(std::pair(state.cursorRow, state.cursorColumn), std::pair(1, 1));
  Put(state, "x\a");
  EXPECT_EQ(state.bellsPending, 1);
  EXPECT_EQ(state.cursorColumn, 2);
  Put(state, "\x0c");
  EXPECT_EQ(Row(state, 1), "");
}

TEST(ScreenModel, BackspaceIsAGlyph) {
  ConsoleState state = MakeConsoleState(25, 80);
  Put(state, "ab\x08\x7f");
  EXPECT_EQ(Row(state, 1), "ab\x08\x7f");
  EXPECT_EQ(state.cursorColumn, 5);
}

TEST(ScreenModel, FullRowThenLineEndLeavesNoEmptyRow) {
  ConsoleState state = MakeConsoleState(25, 80);
  Put(state, std::string(80, 'x'));
  // Column 81 means the row is full and the wrap still pending. Wrapping at once would make the
  // following line end skip a row.
  EXPECT_EQ(state.cursorColumn, 81);
  LineEnd(state);
  EXPECT_EQ(std::pair(state.cursorRow, state.cursorColumn), std::pair(2, 1));
}

TEST(ScreenModel, ScrollAreaScrollsAndLastRowStays) {
  ConsoleState state = MakeConsoleState(25, 80);
  // Row 1 holds "A" and row 25 "Y", so each letter shows how far its row has moved.
  for (int row = 1; row <= 25; ++row)
    CellAt(state, row, 1).code = static_cast<std::uint8_t>('A' + row - 1);
  state.cursorRow = 24;
  LineEnd(state);
  EXPECT_EQ(state.cursorRow, 24);
  EXPECT_EQ(Row(state, 1), "B");
  EXPECT_EQ(Row(state, 23), "X");
  EXPECT_EQ(Row(state, 24), "");
  EXPECT_EQ(Row(state, 25), "Y");
  state.cursorRow = 25;  // only a placed cursor gets there; a line end brings it back
  LineEnd(state);
  EXPECT_EQ(state.cursorRow, 24);
  EXPECT_EQ(Row(state, 25), "Y");
}

TEST(ScreenModel, ConsoleOutputBytesActAsOnADosConsole) {
  ConsoleState state = MakeConsoleState(25, 80);
  state.cursorRow = 3;
  state.cursorColumn = 5;
  // Here Backspace moves the cursor: the second one stops at column 1, "z" overwrites "c", and the
  // tab leads to column 9 for the "q".
  for (unsigned char c : std::string("ab\r\nc\x08\x08z\tq")) PutConsoleOutputByte(state, c);
  EXPECT_EQ(Row(state, 3), "    ab");
  EXPECT_EQ(Row(state, 4), "z       q");
  state.cursorRow = 25;
  PutConsoleOutputByte(state, '\n');  // the whole screen moves up past the last row
  EXPECT_EQ(Row(state, 3), "z       q");
  EXPECT_EQ(state.cursorRow, 25);
}
