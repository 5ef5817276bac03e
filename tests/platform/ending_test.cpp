#include "platform/ending.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "platform/console.h"
#include "support/expect_ending.h"
#include "support/fake_console_host.h"

namespace {

class EndingTest : public ::testing::Test {
 protected:
  void SetUp() override { StartTestConsole(host); }
  FakeConsoleHost host;
};

std::string Location() {
  return "1F3A:";
}

}  // namespace

TEST_F(EndingTest, LongReportFromColumnOneLeavesAnEmptyLine) {
  PlaceCursor(10, 1);
  EXPECT_EQ(EndingStatusOf([] { RaiseFailure(53); }), 53);
  EXPECT_EQ(ScreenRow(10), "");
  EXPECT_EQ(ScreenRow(11).substr(0, 50),
            "File not found in module VORLSET  at address " + Location());
  EXPECT_EQ(ScreenRow(11).size(), 54u);
  EXPECT_EQ(ScreenRow(12), "");
  EXPECT_EQ(ScreenRow(13), "Hit any key to return to system");
  EXPECT_EQ(TheConsoleState().cursorRow, 14);
  EXPECT_EQ(host.keyWaits, 1);
  EXPECT_TRUE(host.restored);
}

TEST_F(EndingTest, LongReportBehindTextEndsThatLineFirst) {
  PrintText("abc");
  EndingStatusOf([] { RaiseFailure(76); });
  EXPECT_EQ(ScreenRow(1), "abc");
  EXPECT_EQ(ScreenRow(2).substr(0, 14), "Path not found");
}

TEST_F(EndingTest, ShortFormForFatalFailures) {
  StartTestConsole(host, 25, 80, false, true);
  EXPECT_EQ(EndingStatusOf([] { RaiseFailure(kFarHeapCorrupt); }), 255);
  EXPECT_EQ(host.standardOutput, "\r\nFar heap corrupt\r\n");
  EXPECT_EQ(host.keyWaits, 0);
}

TEST_F(EndingTest, RedirectedOutputGetsTheReportAndNothingWaits) {
  StartTestConsole(host, 25, 80, false, true);
  PrintText("abc");
  EXPECT_EQ(EndingStatusOf([] { RaiseFailure(200); }), 200);
  std::string report = host.standardOutput.substr(3);
  ASSERT_EQ(report.size(), 2 + 17 + 4 + 7 + 8 + 12 + 9 + 2u);
  EXPECT_EQ(report.substr(0, 55), "\r\nUnprintable error in module VORLSET  at address 1F3A:");
  EXPECT_EQ(report.substr(report.size() - 2), "\r\n");
  EXPECT_EQ(host.keyWaits, 0);
}

TEST_F(EndingTest, RedirectedInputShowsTheReportWithoutWaiting) {
  StartTestConsole(host, 25, 80, true, false);
  EndingStatusOf([] { RaiseFailure(62); });
  EXPECT_EQ(ScreenRow(2).substr(0, 22), "Input past end of file");
  EXPECT_EQ(host.keyWaits, 0);
}

TEST_F(EndingTest, NormalEndStatusFollowsTheCommands) {
  EXPECT_EQ(EndingStatusOf([] { EndProgram(); }), 0);
  EXPECT_EQ(host.standardOutput, "");
  EXPECT_EQ(ScreenRow(1), "");
  NoteCommandFailed();
  EXPECT_EQ(EndingStatusOf([] { EndProgram(); }), 1);
}

TEST(FailureReport, MessagesAndLocations) {
  SetModuleName("VORLSET");  // the field is filled to 8 characters
  EXPECT_EQ(FailureMessage(64), "Bad file name");
  EXPECT_EQ(FailureMessage(0x9800), "Requires DOS 2.10 or later");
  EXPECT_EQ(FailureMessage(1), "Unprintable error");
  EXPECT_EQ(FailureReport(5, {0x00AB, 0x0C0D}),
            "\r\nIllegal function call in module VORLSET  at address 00AB:0C0D\r\n");
  EXPECT_EQ(LocationOf(At(0x0102)).area, LocationOf(At(0x0305)).area);
  EXPECT_EQ(LocationOf(At(0x0305)).place, 0x0305);
}

