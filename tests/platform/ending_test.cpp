/*
 * Drives failures and normal ends through a fake console and checks what each leaves behind: the
 * exit status, the screen or standard output, and whether a key was waited for. The fixture starts
 * a console on a shared context and host before each test; tests of redirection start it again
 * with other flags. EndingStatusOf runs the ending code and hands back its status, so a test can
 * go on to inspect the screen or end the same context once more. The last tests call the message
 * and report functions directly, without a console.
 */
#include "platform/ending.h"

#include <gtest/gtest.h>

#include "platform/console_backend.h"
#include "platform/run_context.h"
#include "support/expect_ending.h"
#include "support/fake_console_host.h"

using namespace platform;
using namespace terminal;
using namespace process;

namespace {

class EndingTest : public ::testing::Test {
 protected:
  void SetUp() override { StartTestConsole(context, host); }
  platform::RunContext context;
  FakeConsoleHost host;
};

// Only the part up to the colon is fixed; the four digits after it depend on where the failure is
// raised, so tests compare up to here and check the rest by length.
std::string Location() {
  return "1F3A:";
}

}  // namespace

// The report opens with CR LF whatever the column, so from row 10, column 1 it lands on row 11 and
// row 10 stays blank.
TEST_F(EndingTest, LongReportFromColumnOneLeavesAnEmptyLine) {
  PlaceCursor(context, 10, 1);
  EXPECT_EQ(EndingStatusOf([&] { RaiseFailure(context, 53); }), 53);
  EXPECT_EQ(ScreenRow(context, 10), "");
  EXPECT_EQ(ScreenRow(context, 11).substr(0, 50),
            "File not found in module VORLSET  at address " + Location());
  // 14 for the message, 11 for " in module ", 8 for the padded name, 12 for " at address " and 9
  // for the address make 54.
  EXPECT_EQ(ScreenRow(context, 11).size(), 54u);
  EXPECT_EQ(ScreenRow(context, 12), "");
  EXPECT_EQ(ScreenRow(context, 13), "Hit any key to return to system");
  EXPECT_EQ(TheConsoleState(context).cursorRow, 14);
  EXPECT_EQ(host.keyWaits, 1);
  EXPECT_TRUE(host.restored);
}

// Keys typed before the report and during the pause are both discarded: "a" and "b" must not end
// the wait, "c" does, and nothing is left queued.
TEST_F(EndingTest, OnlyAKeyPressedAfterThePauseEndsTheWait) {
  TypeText(host, "a");  // typed ahead while the program ran
  host.typedDuringPause = {Key{KeyName::Character, 'b'}};
  host.pressedAtTheWait = Key{KeyName::Character, 'c'};
  EXPECT_EQ(EndingStatusOf([&] { RaiseFailure(context, 53); }), 53);
  EXPECT_EQ(host.keyWaits, 1);
  EXPECT_EQ(host.keyThatEndedTheWait, (Key{KeyName::Character, 'c'}));
  EXPECT_TRUE(host.keys.empty());
}

// Here the same leading CR LF merely ends the "abc" line, so the report follows on row 2 with no
// blank row between.
TEST_F(EndingTest, LongReportBehindTextEndsThatLineFirst) {
  PrintText(context, "abc");
  EndingStatusOf([&] { RaiseFailure(context, 76); });
  EXPECT_EQ(ScreenRow(context, 1), "abc");
  EXPECT_EQ(ScreenRow(context, 2).substr(0, 14), "Path not found");
}

// The short form names neither module nor address, and the status is 255.
TEST_F(EndingTest, ShortFormForFatalFailures) {
  // Replaces the console from SetUp; the last two flags redirect input and output, here output
  // alone.
  StartTestConsole(context, host, 25, 80, false, true);
  EXPECT_EQ(EndingStatusOf([&] { RaiseFailure(context, kFarHeapCorrupt); }), 255);
  EXPECT_EQ(host.standardOutput, "\r\nFar heap corrupt\r\n");
  EXPECT_EQ(host.keyWaits, 0);
}

TEST_F(EndingTest, RedirectedOutputGetsTheReportAndNothingWaits) {
  StartTestConsole(context, host, 25, 80, false, true);
  PrintText(context, "abc");
  EXPECT_EQ(EndingStatusOf([&] { RaiseFailure(context, 200); }), 200);
  // Skips the three characters of "abc" printed before the failure.
  std::string report = host.standardOutput.substr(3);
  // The parts are CR LF, message, " in ", "module ", padded name, " at address ", address and CR
  // LF, 61 in all. The assertion stops the test before the substr calls below if the length is
  // wrong.
  ASSERT_EQ(report.size(), 2 + 17 + 4 + 7 + 8 + 12 + 9 + 2u);
  EXPECT_EQ(report.substr(0, 55), "\r\nUnprintable error in module VORLSET  at address 1F3A:");
  EXPECT_EQ(report.substr(report.size() - 2), "\r\n");
  EXPECT_EQ(host.keyWaits, 0);
}

TEST_F(EndingTest, RedirectedInputShowsTheReportWithoutWaiting) {
  StartTestConsole(context, host, 25, 80, true, false);
  EndingStatusOf([&] { RaiseFailure(context, 62); });
  // Row 2, because the report's CR LF leaves the first row empty.
  EXPECT_EQ(ScreenRow(context, 2).substr(0, 22), "Input past end of file");
  EXPECT_EQ(host.keyWaits, 0);
}

TEST_F(EndingTest, NormalEndStatusFollowsTheCommands) {
  EXPECT_EQ(EndingStatusOf([&] { EndProgram(context); }), 0);
  EXPECT_EQ(host.standardOutput, "");
  EXPECT_EQ(ScreenRow(context, 1), "");
  NoteCommandFailed(context);
  EXPECT_EQ(EndingStatusOf([&] { EndProgram(context); }), 1);
  // A failed command and a level without a configuration: 1 before 3, whichever came first.
  StartEndings(context);
  // StartEndings has forgotten the failed command noted earlier, otherwise this end would give 1
  // instead of 3.
  NoteNoConfiguration(context);
  EXPECT_EQ(EndingStatusOf([&] { EndProgram(context); }), 3);
  NoteCommandFailed(context);
  EXPECT_EQ(EndingStatusOf([&] { EndProgram(context); }), 1);
  StartEndings(context);
  NoteCommandFailed(context);
  NoteNoConfiguration(context);
  EXPECT_EQ(EndingStatusOf([&] { EndProgram(context); }), 1);
}

// Numbers lacking an entry, even ones between known neighbours such as 54 or 0x9801, fall back to
// one common text.
TEST(FailureReport, EveryMessage) {
  struct Case {
    FailureNumber number;
    const char* message;
  };
  for (const Case& c : {
           Case{5, "Illegal function call"},
           Case{7, "Out of memory"},
           Case{14, "Out of string space"},
           Case{52, "Bad file name or number"},
           Case{53, "File not found"},
           Case{55, "File already open"},
           Case{57, "Device I/O error"},
           Case{62, "Input past end of file"},
           Case{64, "Bad file name"},
           Case{68, "Device unavailable"},
           Case{70, "Permission denied"},
           Case{71, "Disk not ready"},
           Case{72, "Disk-media error"},
           Case{75, "Path/File access error"},
           Case{76, "Path not found"},
           Case{0x9800, "Requires DOS 2.10 or later"},
           Case{0x9803, "DOS memory-arena error"},
           Case{0x9804, "Far heap corrupt"},
           // Numbers without a message of their own.
           Case{0, "Unprintable error"},
           Case{1, "Unprintable error"},
           Case{54, "Unprintable error"},
           Case{255, "Unprintable error"},
           Case{0x9801, "Unprintable error"},
           Case{0xFFFF, "Unprintable error"},
       }) {
    EXPECT_EQ(FailureMessage(c.number), c.message) << c.number;
  }
}

TEST(FailureReport, LongAndShortForms) {
  RunContext context;
  SetModuleName(context, "VORLSET");  // the field is filled to 8 characters
  // Both halves of the address print as four hex digits with leading zeros.
  EXPECT_EQ(FailureReport(context, 5, {0x00AB, 0x0C0D}),
            "\r\nIllegal function call in module VORLSET  at address 00AB:0C0D\r\n");
  EXPECT_EQ(FailureReport(context, 0x9803, {0x00AB, 0x0C0D}), "\r\nDOS memory-arena error\r\n");
  // Two places in the code share one area, and the place passes through unchanged.
  EXPECT_EQ(LocationOf(At(0x0102)).area, LocationOf(At(0x0305)).area);
  EXPECT_EQ(LocationOf(At(0x0305)).place, 0x0305);
}
