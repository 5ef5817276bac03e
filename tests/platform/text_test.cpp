/*
 * Checks the text helpers at their edges: the longest join, counts of zero, past the end and below
 * zero, and prefixes compared byte by byte. A bad argument ends the program with status 5, which
 * EndingStatusOf catches.
 */
#include "platform/text.h"

#include <gtest/gtest.h>

#include "platform/run_context.h"
#include "support/expect_ending.h"
#include "support/fake_console_host.h"

using namespace platform;
using namespace terminal;
using namespace process;

class TextTest : public ::testing::Test {
 protected:
  // Input and output are both redirected, so a failure's report arrives in host.standardOutput.
  void SetUp() override { StartTestConsole(context, host, 25, 80, true, true); }
  platform::RunContext context;
  FakeConsoleHost host;
};

TEST_F(TextTest, JoinsUpToTheLimitAndFailsBeyondIt) {
  EXPECT_EQ(JoinTexts(context, {"copy ", "a", "\\b"}), "copy a\\b");
  // 16384 + 16383 gives 32767, the longest text allowed; two halves give 32768, one too many.
  std::string half(16384, 'x');
  EXPECT_EQ(JoinTexts(context, {half, std::string(16383, 'y')}).size(), 32767u);
  EXPECT_EQ(EndingStatusOf([&] { JoinTexts(context, {half, half}); }), 5);
  EXPECT_NE(host.standardOutput.find("Illegal function call"), std::string::npos);
}

TEST_F(TextTest, TakesFirstAndLastCharacters) {
  struct Case {
    long k;
    const char* first;
    const char* last;
  };
  // A count beyond the length, such as 9 for four characters, yields the whole text without
  // padding.
  for (const Case& c :
       {Case{0, "", ""}, Case{2, "ab", "cd"}, Case{4, "abcd", "abcd"}, Case{9, "abcd", "abcd"}}) {
    EXPECT_EQ(FirstCharacters(context, "abcd", c.k), c.first) << c.k;
    EXPECT_EQ(LastCharacters(context, "abcd", c.k), c.last) << c.k;
  }
  // A negative count fails rather than counting as zero.
  EXPECT_EQ(EndingStatusOf([&] { FirstCharacters(context, "abcd", -1); }), 5);
  EXPECT_EQ(EndingStatusOf([&] { LastCharacters(context, "abcd", -1); }), 5);
}

// Case, leading blanks and bytes above 7F all count, and a text shorter than the prefix never
// matches.
TEST_F(TextTest, BeginsWithComparesTheFirstBytesExactly) {
  struct Case {
    const char* text;
    const char* prefix;
    bool begins;
  };
  for (const Case& c : {Case{"[System]", "[System", true}, Case{"[System", "[System", true},
                        Case{"[system]", "[System", false}, Case{"[Syst", "[System", false},
                        Case{" [System]", "[System", false}, Case{"\x8e\x99x", "\x8e\x99", true},
                        Case{"\x84\x94x", "\x8e\x99", false}, Case{"", "", true}}) {
    EXPECT_EQ(BeginsWith(c.text, c.prefix), c.begins) << c.text << " / " << c.prefix;
  }
}
