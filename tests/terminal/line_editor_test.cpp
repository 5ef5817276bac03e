/*
 * Checks how keys edit a line. ApplyKey changes the LineEntry in place, its text, zero-based
 * position and insert mode, and returns what the caller has to act on: the bell, where to redraw
 * from, and whether the entry is over.
 */
#include "terminal/line_editor.h"

#include <gtest/gtest.h>

using namespace terminal;

TEST(LineEditor, KeysThatEndInsertMode) {
  for (KeyName name : {KeyName::Enter, KeyName::Left, KeyName::Right, KeyName::Home, KeyName::End,
                       KeyName::WordLeft, KeyName::WordRight, KeyName::DeleteToEnd,
                       KeyName::ClearEntry, KeyName::CtrlEnter}) {
    LineEntry entry{"abc", 1, true};
    ApplyKey(entry, {name});
    EXPECT_FALSE(entry.insertMode) << static_cast<int>(name);
  }
  for (KeyName name : {KeyName::Backspace, KeyName::Delete, KeyName::Tab, KeyName::Character}) {
    LineEntry entry{"abc", 1, true};
    ApplyKey(entry, {name, 'x'});
    EXPECT_TRUE(entry.insertMode) << static_cast<int>(name);
  }
}

TEST(LineEditor, LimitRefusesWithTheBell) {
  // The position may stand one past the last character, here at 255, where any further character
  // or step to the right is refused.
  LineEntry full{std::string(255, 'a'), 255, false};
  EXPECT_TRUE(ApplyKey(full, {KeyName::Character, 'b'}).bell);
  EXPECT_TRUE(ApplyKey(full, {KeyName::Right}).bell);
  full.position = 250;
  EXPECT_FALSE(ApplyKey(full, {KeyName::Character, 'b'}).bell);  // overwriting doesn't grow it
  full.insertMode = true;
  EXPECT_TRUE(ApplyKey(full, {KeyName::Character, 'b'}).bell);
  LineEntry nearly{std::string(250, 'a'), 250, false};
  EXPECT_TRUE(ApplyKey(nearly, {KeyName::Tab}).bell);  // 6 blanks would make 256
  // A Tab that doesn't fit adds nothing, instead of filling up to the limit.
  EXPECT_EQ(nearly.text.size(), 250u);
}

TEST(LineEditor, DeleteAndRedrawPosition) {
  LineEntry entry{"abcd", 2, false};
  // Delete takes the "c" at position 2 and stays; Backspace then takes the "b" before it and moves
  // to 1.
  EntryChange change = ApplyKey(entry, {KeyName::Delete});
  EXPECT_EQ(entry.text, "abd");
  EXPECT_EQ(change.redrawFrom, 2u);
  change = ApplyKey(entry, {KeyName::Backspace});
  EXPECT_EQ(entry.text, "ad");
  EXPECT_EQ(entry.position, 1u);
  EXPECT_EQ(change.redrawFrom, 1u);
  EXPECT_EQ(ApplyKey(entry, {KeyName::Break}).outcome, EntryOutcome::Abandoned);
  EXPECT_EQ(entry.position, 2u);
}
