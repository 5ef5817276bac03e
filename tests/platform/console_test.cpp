#include <gtest/gtest.h>

#include "platform/console_backend.h"
#include "platform/run_context.h"
#include "support/expect_ending.h"
#include "support/fake_console_host.h"

using namespace platform;
using namespace terminal;
using namespace process;

namespace {

struct Place {
  int row, column;
  bool operator==(const Place&) const = default;
};

Place Cursor(RunContext& context) {
  return {TheConsoleState(context).cursorRow, TheConsoleState(context).cursorColumn};
}

class ConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override { StartTestConsole(context, host); }
  platform::RunContext context;
  FakeConsoleHost host;
};

}  // namespace

TEST_F(ConsoleTest, FitRuleStartsATextThatDoesNotFitOnANewRow) {
  struct Case {
    int column;
    std::size_t length;
    Place start;  // where the text's first character lands
  };
  for (Case c : {Case{1, 31, {12, 1}}, Case{1, 32, {12, 1}}, Case{45, 31, {12, 45}},
                 Case{45, 32, {12, 45}}, Case{50, 31, {12, 50}}, Case{50, 32, {13, 1}}}) {
    ClearScreen(context);
    PlaceCursor(context, 12, c.column);
    PrintText(context, std::string(c.length, 'x'));
    Place end = Cursor(context);
    long startOffset = (end.row - 1) * 80 + end.column - 1 - static_cast<long>(c.length);
    EXPECT_EQ(
        (Place{static_cast<int>(startOffset / 80 + 1), static_cast<int>(startOffset % 80 + 1)}),
        c.start)
        << c.column << "/" << c.length;
  }
}

TEST_F(ConsoleTest, DescriptionsBehindRightColumnLabels) {
  PlaceCursor(context, 12, 45);
  PrintText(context, "[006]");
  PrintLine(context, std::string(31, 'd'));
  EXPECT_EQ(ScreenRow(context, 12), std::string(44, ' ') + "[006]" + std::string(31, 'd'));
  EXPECT_EQ(Cursor(context), (Place{13, 1}));
  PlaceCursor(context, 14, 45);
  PrintText(context, "[008]");
  PrintLine(context, std::string(32, 'e'));
  EXPECT_EQ(ScreenRow(context, 14), std::string(44, ' ') + "[008]");
  EXPECT_EQ(ScreenRow(context, 15), std::string(32, 'e'));
}

TEST_F(ConsoleTest, EmptyPrintLineMovesDownAndEmptyTextNeverBreaks) {
  PlaceCursor(context, 3, 81 - 1);
  PrintText(context, "z");
  EXPECT_EQ(Cursor(context), (Place{3, 81}));
  PrintText(context, "");
  EXPECT_EQ(Cursor(context), (Place{3, 81}));
  PrintLine(context, "");
  EXPECT_EQ(Cursor(context), (Place{4, 1}));
}

TEST_F(ConsoleTest, PlaceCursorBounds) {
  struct Case {
    int rows, columns;
    long row, column;
    bool valid;
  };
  for (Case c :
       {Case{25, 80, 25, 1, true}, Case{25, 80, 26, 1, false}, Case{25, 80, 0, 5, false},
        Case{25, 80, 12, 0, false}, Case{25, 80, 12, 81, false}, Case{25, 80, 12, 80, true},
        Case{25, 80, 256, 1, false}, Case{25, 80, -1, 1, false}, Case{25, 40, 12, 45, false},
        Case{25, 40, 12, 40, true}}) {
    StartTestConsole(context, host, c.rows, c.columns, false, true);
    int status = EndingStatusOf([&] { PlaceCursor(context, c.row, c.column); });
    EXPECT_EQ(status, c.valid ? -1 : 5) << c.row << "," << c.column << " on " << c.columns;
    if (!c.valid) {
      EXPECT_NE(host.standardOutput.find("Illegal function call"), std::string::npos);
    }
  }
}

TEST_F(ConsoleTest, RedirectedOutputWritesCrLfAndNothingForTheScreen) {
  StartTestConsole(context, host, 25, 80, false, true);
  PrintLine(context, "abc");
  ClearScreen(context);
  PlaceCursor(context, 5, 5);
  EXPECT_EQ(host.standardOutput, "abc\r\n");
  PrintText(context, "a\rb\nc\x0b\x07");
  EXPECT_EQ(host.standardOutput, "abc\r\na\r\nb\r\nc\x0b\x07");
  EXPECT_EQ(ScreenRow(context, 1), "");
}

TEST_F(ConsoleTest, RedirectedOutputKeepsItsOwnColumnForTheFitRule) {
  StartTestConsole(context, host, 25, 80, false, true);
  PrintText(context, std::string(45, 'a'));
  PrintText(context, std::string(35, 'b'));  // fits exactly: 45 + 35 = 80
  PrintText(context, "c");                   // room 0
  EXPECT_EQ(host.standardOutput, std::string(45, 'a') + std::string(35, 'b') + "\r\nc");
}

TEST_F(ConsoleTest, ReleaseAndReclaimFollowTheCommandsCursor) {
  PlaceCursor(context, 10, 1);
  ReleaseConsole(context);
  EXPECT_EQ(TheConsoleState(context).cursor, CursorLook::Underline);
  WriteStandardOutput(context, "copied\r\n");
  ReclaimConsole(context);
  EXPECT_EQ(Cursor(context), (Place{11, 1}));
  EXPECT_EQ(TheConsoleState(context).cursor, CursorLook::Hidden);
  PlaceCursor(context, 24, 1);
  WriteStandardOutput(context, "x\r\n");  // the command's output reaches the last row
  ReclaimConsole(context);
  EXPECT_EQ(Cursor(context), (Place{24, 1}));
  EXPECT_EQ(ScreenRow(context, 23), "x");
}

// Line entry: keys in, the entry and the screen out.
TEST_F(ConsoleTest, LineEntryKeySequences) {
  struct Case {
    const char* name;
    std::vector<Key> keys;
    std::string entry;
  };
  Key a{KeyName::Character, 'a'}, b{KeyName::Character, 'b'}, x{KeyName::Character, 'x'};
  Key enter{KeyName::Enter};
  std::vector<Case> cases = {
      {"esc then enter", {a, b, {KeyName::ClearEntry}, enter}, ""},
      {"two letters, right", {a, b, {KeyName::Right}, enter}, "ab "},
      {"overwrite", {a, b, {KeyName::Home}, x, enter}, "xb"},
      {"insert", {a, b, {KeyName::Home}, {KeyName::Insert}, x, enter}, "xab"},
      {"tab at 0", {{KeyName::Tab}, a, enter}, "        a"},
      {"tab at 5", {a, a, a, a, a, {KeyName::Tab}, b, enter}, "aaaaa   b"},
      {"backspace at 0 deletes under the cursor",
       {a, b, {KeyName::Home}, {KeyName::Backspace}, enter},
       "b"},
      {"backspace", {a, b, {KeyName::Backspace}, enter}, "a"},
      {"ctrl+end", {a, b, x, {KeyName::Left}, {KeyName::Left}, {KeyName::DeleteToEnd}, enter}, "a"},
      {"function keys and refused keys change nothing",
       {a, {KeyName::Ignored}, {KeyName::Refused}, enter},
       "a"},
  };
  for (const Case& c : cases) {
    ClearScreen(context);
    host.keys.assign(c.keys.begin(), c.keys.end());
    EXPECT_EQ(ReadKeyboardLine(context, "> "), c.entry) << c.name;
    std::string shown = "> " + c.entry;
    EXPECT_EQ(ScreenRow(context, 1), shown.erase(shown.find_last_not_of(' ') + 1)) << c.name;
    EXPECT_EQ(Cursor(context), (Place{2, 1})) << c.name;
  }
}

TEST_F(ConsoleTest, WordMoves) {
  TypeText(host, "copy a.b  cd");
  host.keys.push_back({KeyName::WordLeft});  // to "cd"
  host.keys.push_back({KeyName::WordLeft});  // to "b"
  host.keys.push_back({KeyName::Character, 'X'});
  host.keys.push_back({KeyName::Home});
  host.keys.push_back({KeyName::WordRight});  // to "a"
  host.keys.push_back({KeyName::Character, 'Y'});
  host.keys.push_back({KeyName::Enter});
  EXPECT_EQ(ReadKeyboardLine(context, ""), "copy Y.X  cd");
}

TEST_F(ConsoleTest, EntryStopsAt255WithBells) {
  TypeText(host, std::string(300, 'q'));
  host.keys.push_back({KeyName::Enter});
  EXPECT_EQ(ReadKeyboardLine(context, ""), std::string(255, 'q'));
  EXPECT_EQ(host.allBells(context), 45);
}

TEST_F(ConsoleTest, EntryWrapsAndEnterReturnsToTheEditPosition) {
  PlaceCursor(context, 24, 1);
  TypeText(host, std::string(70, 'w'));
  host.keys.push_back({KeyName::Home});
  host.keys.push_back({KeyName::Enter});
  EXPECT_EQ(ReadKeyboardLine(context, std::string(20, 'p')), std::string(70, 'w'));
  // The entry ran past column 80 on the last row of the scroll area, so the screen moved up.
  EXPECT_EQ(ScreenRow(context, 23), std::string(20, 'p') + std::string(60, 'w'));
  EXPECT_EQ(ScreenRow(context, 24), std::string(10, 'w'));
  EXPECT_EQ(Cursor(context), (Place{24, 1}));  // the line end came from column 21 of row 23
}

TEST_F(ConsoleTest, InsertModeShowsABlockCursor) {
  std::vector<CursorLook> seen;
  struct Recording : FakeConsoleHost {
    std::vector<CursorLook>* seen;
    void show(ConsoleState& state) override {
      seen->push_back(state.cursor);
      FakeConsoleHost::show(state);
    }
  } recording;
  recording.seen = &seen;
  StartTestConsole(context, recording);
  recording.keys = {{KeyName::Insert}, {KeyName::Insert}, {KeyName::Enter}};
  ReadKeyboardLine(context, "");
  EXPECT_EQ(seen, (std::vector<CursorLook>{CursorLook::Underline, CursorLook::Block,
                                           CursorLook::Underline}));
  EXPECT_EQ(TheConsoleState(context).cursor, CursorLook::Hidden);
}

TEST_F(ConsoleTest, BreakMovesToTheEndOfTheEntryThenEnds) {
  PlaceCursor(context, 20, 1);
  TypeText(host, "abc");
  host.keys.push_back({KeyName::Home});
  host.keys.push_back({KeyName::Break});
  EXPECT_EQ(EndingStatusOf([&] { ReadKeyboardLine(context, "prompt "); }), 130);
  EXPECT_EQ(ScreenRow(context, 20), "prompt abc*Break*");
  EXPECT_EQ(ScreenRow(context, 21), "Hit any key to return to system");
  EXPECT_EQ(host.keyWaits, 1);
}

TEST_F(ConsoleTest, RedirectedInputReadsBytesAsKeys) {
  struct Case {
    bool outputRedirected;
    std::string input;
    std::string entry;
    std::string output;  // what reached standard output
    std::string row1;
  };
  for (const Case& c : {
           Case{false,
                "ab\x08"
                "c\nd\r",
                "acd", "", "> acd"},
           Case{false,
                "x\x1b"
                "y\ttail\rrest",
                "y       tail", "", "> y       tail"},
           Case{true, "abc\r", "abc", "> abc\r\n", ""},
       }) {
    StartTestConsole(context, host, 25, 80, true, c.outputRedirected);
    host.standardOutput.clear();
    host.standardInput = c.input;
    EXPECT_EQ(ReadKeyboardLine(context, "> "), c.entry);
    EXPECT_EQ(host.standardOutput, c.output);
    EXPECT_EQ(ScreenRow(context, 1), c.row1);
  }
}

TEST_F(ConsoleTest, RedirectedInputEndingEarlyFailsWith62) {
  StartTestConsole(context, host, 25, 80, true, false);
  host.standardInput = "only a line feed\n";
  EXPECT_EQ(EndingStatusOf([&] { ReadKeyboardLine(context, "> "); }), 62);
  EXPECT_EQ(ScreenRow(context, 1), "> only a line feed");
  EXPECT_EQ(
      ScreenRow(context, 2).rfind("Input past end of file in module VORLSET  at address 1F3A:", 0),
      0u);
  EXPECT_EQ(host.keyWaits, 0);
}

TEST_F(ConsoleTest, KeyboardEntryWithRedirectedOutputEchoesOnTheScreen) {
  StartTestConsole(context, host, 25, 80, false, true);
  TypeText(host, "hi");
  host.keys.push_back({KeyName::Enter});
  EXPECT_EQ(ReadKeyboardLine(context, "? "), "hi");
  EXPECT_EQ(host.standardOutput, "? hi\r\n");
  EXPECT_EQ(ScreenRow(context, 1), "hi");
  EXPECT_EQ(Cursor(context), (Place{2, 1}));
}
