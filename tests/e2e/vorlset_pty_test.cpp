// vorlset on an 80 x 25 terminal: the usage screen, the list, the restart screen.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include "support/configuration_files.h"
#include "support/pty_session.h"
#include "support/temporary_drive.h"

namespace {

// Must stay above kUsage, which copies it: objects of one source file are initialised in order of
// definition, so a later definition would be read while still unconstructed.
const std::string kCopyright = "Copyright (C) 1994 Vorlane developers";

// One string for each screen row, so row n is kUsage[n - 1]. Other tests index into it by
// position, for instance kUsage[10] for row 11, so inserting or dropping an entry shifts their
// expectations too.
const std::vector<std::string> kUsage = {
    "Vorlane Rev 6.0",
    "",
    kCopyright,
    "                  all rights reserved",
    "",
    "",
    "syntax is:  vorlset [configuration number]",
    "",
    "   example:  vorlset 001",
    "",
    "             would set configurations for BootCfg.001 and BootExec.001, etc",
    "",
    "",
    "to configure INI files as well the",
    "",
    "syntax is:  vorlset [windows directory] [configuration number]",
    "",
    "   example:  vorlset c:\\windows 001",
    "",
    "             press any key to view configurations"};

// A row of the list: an entry at column 5 and one at column 45.
std::string ListRow(const std::string& left, const std::string& right) {
  std::string text = "    " + left;
  // The resize pads a short entry with blanks up to column 44, and would equally cut one longer
  // than 40 characters without a word.
  text.resize(44, ' ');
  return text + right;
}

// What a Windows switch to 003 needs, without any file of level 003: every copy fails and
// the screen scrolls.
void WriteSwitchWithoutItsFiles(const TemporaryDrive& drive) {
  drive.write("CONFIG.SYS", "FILES=20\r\n");
  drive.write("AUTOEXEC.BAT", "@ECHO OFF\r\n");
  for (const char* ini : {"WIN", "SYSTEM", "PROGMAN"})
    drive.write(std::string("WINDOWS/") + ini + ".INI", "[x]\r\n");
  drive.write("WINDOWS/TAZMIR.INI", "[System]\r\nWorkingDir=C:\\\r\n");
  // Deletes the file SetUp wrote on the fixture's drive. The result is ignored, so the same call
  // does for a drive that never had the file.
  std::remove(drive.path("bootexec.003").c_str());
}

class VorlsetScreenTest : public ::testing::Test {
 protected:
  // Puts ten bootexec files on the drive, each with its description as a REM on the first line.
  // The list tests expect exactly these names, the first five in the left column and the last five
  // in the right.
  void SetUp() override {
    const char* names[] = {"Lean games",  "Network client", "CD-ROM and sound", "Windows 3.1",
                           "Plain DOS",   "Memory tests",   "Printing",         "Modem",
                           "Development", "Spare"};
    for (int n = 1; n <= 10; ++n)
      drive.write("bootexec." + LevelCode(n),
                  "REM " + std::string(names[n - 1]) + "\r\n@ECHO OFF\r\n");
  }
  // Runs vorlset on the fixture's drive. A non-empty input is the path of a file to use as
  // standard input; with the default the tests type at the terminal instead. The environment is
  // taken by value because the drive's variable is added to it here.
  PtySession Start(const std::vector<std::string>& arguments, const std::string& input = "",
                   std::vector<std::string> environment = {}, int rows = 25, int columns = 80) {
    environment.push_back("VORLANE_DRIVE_C=" + drive.root());
    return PtySession(VORLSET_PATH, arguments, drive.root(), environment, rows, columns, input);
  }
  // The framework builds a new fixture object for each test, so files changed or removed by one
  // test don't reach the next. Sessions are locals of the test body and are gone before this
  // member is destroyed.
  TemporaryDrive drive;
};

}  // namespace

TEST_F(VorlsetScreenTest, UsageThenTheList) {
  PtySession session = Start({});
  ASSERT_TRUE(session.waitForText("press any key"));
  for (std::size_t row = 1; row <= kUsage.size(); ++row)
    EXPECT_EQ(session.row(static_cast<int>(row)), kUsage[row - 1]) << row;
  // The prompt is 13 blanks and 36 characters, 49 in all. One more blank follows it, so input
  // starts at column 51; row() doesn't show that trailing blank, and the cursor is what proves it.
  EXPECT_EQ(session.cursorRow(), 20);
  EXPECT_EQ(session.cursorColumn(), 51);
  // Whatever is typed before Enter is echoed but selects nothing: the list appears all the same.
  session.type("abc");
  ASSERT_TRUE(session.waitForText("configurations abc"));
  session.type("\r");
  EXPECT_EQ(session.waitForExit(), 0);
  EXPECT_EQ(session.row(1), "Vorlane Rev 6.0");
  EXPECT_EQ(session.row(3), kCopyright);
  EXPECT_EQ(session.row(4), "                  all rights reserved");
  // Rows 7, 9 and 11 held usage text a moment ago, so blanks here show that the old screen was
  // cleared and not just written over.
  for (int row = 5; row <= 11; ++row) EXPECT_EQ(session.row(row), "") << row;
  EXPECT_EQ(session.row(12), ListRow("[001] Lean games", "[006] Memory tests"));
  EXPECT_EQ(session.row(13), ListRow("[002] Network client", "[007] Printing"));
  EXPECT_EQ(session.row(14), ListRow("[003] CD-ROM and sound", "[008] Modem"));
  EXPECT_EQ(session.row(15), ListRow("[004] Windows 3.1", "[009] Development"));
  EXPECT_EQ(session.row(16), ListRow("[005] Plain DOS", "[010] Spare"));
  EXPECT_EQ(session.row(17), "");
  EXPECT_EQ(session.cursorRow(), 17);
  EXPECT_EQ(session.cursorColumn(), 1);
}

TEST_F(VorlsetScreenTest, RemarkRuleAndLongDescriptions) {
  // The expected text follows from a few steps: leading blanks go, then a REM in all capitals or
  // all small letters loses its three letters, and the rest is shown up to a comma. "REM Office"
  // leaves " Office" with its blank, "REMARK" leaves "ARK", and the mixed-case "Rem Office" is
  // kept whole.
  struct Case {
    std::string firstLine;
    std::string shown;  // row 12 from column 5
  };
  for (const Case& c : {
           Case{"REM Office", "[001] Office"},
           Case{"rem Office", "[001] Office"},
           Case{"Rem Office", "[001]Rem Office"},
           Case{"REMARK", "[001]ARK"},
           Case{"REM", "[001]"},
           Case{"@ECHO OFF", "[001]@ECHO OFF"},
           Case{"REM Office, more", "[001] Office"},
           Case{"   REM Office", "[001] Office"},
           Case{"", "[001]"},
       }) {
    // The second REM line must never show up; only the first line describes a configuration, even
    // when it is empty.
    drive.write("bootexec.001", c.firstLine + "\r\nREM second line\r\n");
    PtySession session = Start({});
    ASSERT_TRUE(session.waitForText("press any key"));
    session.type("\r");
    EXPECT_EQ(session.waitForExit(), 0);
    // Columns 5 to 44 hold the left entry. The right column keeps the row longer than that, so the
    // padding blanks have to be trimmed before comparing.
    EXPECT_EQ(session.row(12).substr(4, 40).erase(
                  session.row(12).substr(4, 40).find_last_not_of(' ') + 1),
              c.shown)
        << c.firstLine;
  }
  drive.write("bootexec.006", "REM " + std::string(30, 'a') + "\r\n");  // 31 with the blank
  // An entry at column 45 has its "[007]" end at column 49, which leaves 31 columns of 80. 006
  // fills them exactly; 007 is one character too long.
  drive.write("bootexec.007", "REM " + std::string(31, 'b') + "\r\n");  // 32
  PtySession session = Start({});
  ASSERT_TRUE(session.waitForText("press any key"));
  session.type("\r");
  EXPECT_EQ(session.waitForExit(), 0);
  EXPECT_EQ(session.row(12).substr(44), "[006] " + std::string(30, 'a'));
  EXPECT_EQ(session.row(13).substr(44), "[007]");
  // 007's description starts the next row and covers entry 003, printed before it.
  EXPECT_EQ(session.row(14).substr(0, 44), " " + std::string(31, 'b') + std::string(12, ' '));
  // 007's blank and 31 letters take 32 columns, enough to hide all 26 of entry 003's row; 12
  // blanks then reach column 44, and 008 keeps its usual place.
  EXPECT_EQ(session.row(14).substr(44), "[008] Modem");
}

// The left column is complete before 006 is looked for, so all five of its entries are on the
// screen when the error comes.
TEST_F(VorlsetScreenTest, MissingConfigurationReportsAtRow17) {
  std::remove(drive.path("bootexec.006").c_str());
  PtySession session = Start({});
  ASSERT_TRUE(session.waitForText("press any key"));
  session.type("\r");
  // The program waits for a key after the error, so the screen is checked while it is still
  // running.
  ASSERT_TRUE(session.waitForText("Hit any key"));
  EXPECT_EQ(session.row(16).substr(0, 20), "    [005] Plain DOS");
  // Four blanks, "[001]", a blank and the ten letters of "Lean games" make 20. Anything printed at
  // column 45 would make the row longer.
  EXPECT_EQ(session.row(12).size(), 20u);  // no right column
  EXPECT_EQ(session.row(17), "");
  // Compares the 45 characters before the address and leaves the address itself open.
  EXPECT_EQ(session.row(18).substr(0, 45), "File not found in module VORLSET  at address ");
  EXPECT_EQ(session.row(20), "Hit any key to return to system");
  EXPECT_EQ(session.pressUntilExit("x"), 53);
}

TEST_F(VorlsetScreenTest, BreakAtThePrompt) {
  PtySession session = Start({});
  ASSERT_TRUE(session.waitForText("press any key"));
  // Byte 3 is what Ctrl-C sends. It has to end the literal or be split off, since a hex escape
  // swallows any hex digits that follow it.
  session.type("abc\x03");
  ASSERT_TRUE(session.waitForText("Hit any key"));
  EXPECT_EQ(session.row(20), "             press any key to view configurations abc*Break*");
  EXPECT_EQ(session.row(21), "Hit any key to return to system");
  // 130 is the usual shell status for an interrupt, 128 plus signal number 2.
  EXPECT_EQ(session.pressUntilExit("x"), 130);
}

// End of file arrives before any Enter. The program must stop with the error, without going on to
// the list and without pausing for a key.
TEST_F(VorlsetScreenTest, EmptyStandardInputEndsTheEntryWith62) {
  drive.write("empty", "");
  PtySession session = Start({}, drive.path("empty"));
  EXPECT_EQ(session.waitForExit(), 62);
  EXPECT_EQ(session.row(20), "             press any key to view configurations");
  EXPECT_EQ(session.row(21).substr(0, 22), "Input past end of file");
  EXPECT_EQ(session.screenText().find("Hit any key"), std::string::npos);
  EXPECT_EQ(session.screenText().find("[001]"), std::string::npos);
}

TEST_F(VorlsetScreenTest, RestartScreenAndWhatTheRestartCommandPrinted) {
  // The doubled backslashes leave \r\n for the shell's printf to turn into a carriage return and
  // line feed.
  PtySession session = Start({"/B"}, "", {"VORLANE_RESTART=printf 'restart sent\\r\\n'"});
  EXPECT_EQ(session.waitForExit(), 0);
  std::vector<std::string> rows = {"Vorlane Rev 6.0",
                                   "",
                                   kCopyright,
                                   "",
                                   "                               all rights reserved",
                                   "",
                                   "",
                                   "Give us a few seconds . . .",
                                   "",
                                   "restart sent"};
  for (std::size_t row = 1; row <= rows.size(); ++row)
    EXPECT_EQ(session.row(static_cast<int>(row)), rows[row - 1]);
  // The program's last cursor placement comes after the command's message, not over it.
  EXPECT_EQ(session.cursorRow(), 11);
  EXPECT_EQ(session.cursorColumn(), 1);
}

TEST_F(VorlsetScreenTest, TheRestartCommandsLinesEndAsAHostProgramsDo) {
  // Only line feeds this time. Without a carriage return added on output, "second" would start at
  // column 6, behind the five letters of "first".
  PtySession session = Start({"/B"}, "", {"VORLANE_RESTART=printf 'first\\nsecond\\n'"});
  EXPECT_EQ(session.waitForExit(), 0);
  EXPECT_EQ(session.row(10), "first");
  EXPECT_EQ(session.row(11), "second");
  // Where the shell's prompt comes next.
  EXPECT_EQ(session.cursorRow(), 12);
  EXPECT_EQ(session.cursorColumn(), 1);
}

TEST_F(VorlsetScreenTest, NothingRestartedIsSaidBelowTheScreen) {
  PtySession session = Start({"/B"});
  EXPECT_EQ(session.waitForExit(), 1);
  EXPECT_EQ(session.row(8), "Give us a few seconds . . .");
  // rfind with position 0 can match only at the start of the row, so this tests the prefix and
  // leaves the rest of the message open.
  EXPECT_EQ(session.row(10).rfind("vorlset: nothing was restarted", 0), 0u) << session.row(10);
}

TEST_F(VorlsetScreenTest, CrashingCommandLeavesTheTerminalAsItWas) {
  // The script lives on a drive of its own, which keeps it out of the files vorlset works on.
  TemporaryDrive tools;
  // $$ is the script's own process number, so the command interpreter dies from a signal and
  // doesn't return a status.
  tools.write("crash.sh", "#!/bin/sh\nkill -SEGV $$\n");
  chmod(tools.path("crash.sh").c_str(), 0700);
  drive.write("CONFIG.SYS", "FILES=20\r\n");
  drive.write("AUTOEXEC.BAT", "@ECHO OFF\r\n");
  PtySession session(VORLSET_PATH, {"003"}, drive.root(),
                     {"VORLANE_DRIVE_C=" + drive.root(), "COMSPEC=" + tools.path("crash.sh")});
  EXPECT_EQ(session.waitForExit(), 1);
  // The backups failed, so nothing was switched.
  EXPECT_EQ(session.row(6), "Backing up root configuration files");
  EXPECT_EQ(session.screenText().find("Reconfiguring"), std::string::npos);
  // Compares the terminal's settings after the exit with those from the start; a crash in the
  // child must not leave them changed.
  EXPECT_TRUE(SameSettings(session.settingsNow(), session.settingsAtStart()));
  EXPECT_TRUE(session.cursorVisible());
}

TEST_F(VorlsetScreenTest, SwitchOutputOnTheScreen) {
  // Together with bootexec.003 from SetUp this gives both files of level 003, hence the two
  // "copied" rows.
  drive.write("bootcfg.003", "FILES=30\r\n");
  drive.write("CONFIG.SYS", "FILES=20\r\n");
  drive.write("AUTOEXEC.BAT", "@ECHO OFF\r\n");
  PtySession session(VORLSET_PATH, {"003"}, drive.root(), {"VORLANE_DRIVE_C=" + drive.root()});
  EXPECT_EQ(session.waitForExit(), 0);
  EXPECT_EQ(session.row(6), "Backing up root configuration files");
  EXPECT_EQ(session.row(10), "Reconfiguring CONFIG.SYS and AUTOEXEC.BAT to Level 003");
  EXPECT_EQ(session.row(11), "        1 file(s) copied");
  EXPECT_EQ(session.row(12), "        1 file(s) copied");
  EXPECT_EQ(session.row(13), "");
  EXPECT_EQ(session.row(14), "");
  EXPECT_EQ(session.cursorRow(), 15);
  EXPECT_EQ(session.screenText().find("0 file(s)"), std::string::npos);
}

// The drive has no CONFIG.SYS, AUTOEXEC.BAT or WIN, SYSTEM and PROGMAN files yet, so there is
// nothing to back up. The rows under both backup headings must stay blank, while the copies that
// follow create the files.
TEST_F(VorlsetScreenTest, AFreshDriveIsSwitchedWithoutAWordFromItsBackups) {
  drive.write("bootcfg.003", "FILES=30\r\n");
  drive.write("WINDOWS/TAZMIR.INI", "[Display]\r\n");
  for (const char* source : {"winini.003", "sysini.003", "progini.003"}) drive.write(source, "x");
  PtySession session = Start({"c:\\windows", "003"});
  EXPECT_EQ(session.waitForExit(), 0);
  std::vector<std::string> rows;
  // Collecting all 25 rows lets one comparison catch stray output anywhere on the screen.
  for (int row = 1; row <= 25; ++row) rows.push_back(session.row(row));
  const std::string copied = "        1 file(s) copied";
  EXPECT_EQ(rows,
            (std::vector<std::string>{kUsage[0],
                                      "",
                                      kCopyright,
                                      kUsage[3],
                                      "",
                                      "Backing up root configuration files",
                                      "",
                                      "",
                                      "",
                                      "Reconfiguring CONFIG.SYS and AUTOEXEC.BAT to Level 003",
                                      copied,
                                      copied,
                                      "",
                                      "",
                                      "",
                                      "",
                                      "Backing Up Windows' INI files in C:\\WINDOWS Windows "
                                      "directory",
                                      "",
                                      "",
                                      "Reconfiguring Windows' INI files to Level 003",
                                      copied,
                                      copied,
                                      copied,
                                      "",
                                      ""}));
  EXPECT_EQ(session.cursorRow(), 24);
  // Neither file was there before the switch, so finding them shows that the copies were really
  // made and not just reported.
  EXPECT_TRUE(drive.exists("AUTOEXEC.BAT"));
  EXPECT_TRUE(drive.exists("WINDOWS/PROGMAN.INI"));
}

TEST_F(VorlsetScreenTest, LongSwitchLeavesEveryLineInTheScrollback) {
  // The same switch on a screen tall enough for all of it: its lines in order.
  TemporaryDrive tall;
  WriteSwitchWithoutItsFiles(tall);
  std::vector<std::string> lines;
  {
    // With 60 rows nothing scrolls away, so the screen itself is the reference for what the
    // shorter one must have kept.
    PtySession session(VORLSET_PATH, {"c:\\windows", "003"}, tall.root(),
                       {"VORLANE_DRIVE_C=" + tall.root()}, 60, 80);
    ASSERT_EQ(session.waitForExit(), 1);
    for (int row = 1; row <= 60; ++row) lines.push_back(session.row(row));
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
  }
  // The reference has to be longer than a 25-row screen, or the second run would not scroll and
  // the comparison would prove nothing.
  ASSERT_GT(lines.size(), 26u);
  ASSERT_EQ(lines[2], kCopyright);

  WriteSwitchWithoutItsFiles(drive);
  PtySession session = Start({"c:\\windows", "003"});
  // Two shell lines leave the cursor on row 3, which is why the scrollback is expected to begin
  // with them and one empty row.
  session.showBeforeStart("$ cd \\games\r\n$ vorlset c:\\windows 003\r\n");
  ASSERT_EQ(session.waitForExit(), 1);
  std::vector<std::string> kept = session.scrollback();
  // Guards the begin() + 3 iterators below, which would be out of range on a shorter scrollback.
  ASSERT_GE(kept.size(), 3u);
  // What the shell showed, down to the row the program started on.
  EXPECT_EQ(std::vector<std::string>(kept.begin(), kept.begin() + 3),
            (std::vector<std::string>{"$ cd \\games", "$ vorlset c:\\windows 003", ""}));
  // Scrollback after the shell's rows, then the visible screen, gives the whole output in order. A
  // line lost or doubled at the seam would show up in the comparison.
  std::vector<std::string> shown(kept.begin() + 3, kept.end());
  for (int row = 1; row <= 25; ++row) shown.push_back(session.row(row));
  // Below the screen, the line about the missing files names each drive's own folder.
  for (std::vector<std::string>* rows : {&shown, &lines}) {
    auto hostLine = std::find_if(rows->begin(), rows->end(), [](const std::string& row) {
      return row.rfind("vorlset: bootcfg.003 is not in ", 0) == 0;
    });
    // Without the line, erase would remove nothing and the lists would be compared with their
    // tails still on.
    ASSERT_NE(hostLine, rows->end());
    // Everything from that line on goes, which also drops the blank rows at the bottom that only
    // the shown list still has.
    rows->erase(hostLine, rows->end());
  }
  EXPECT_EQ(shown, lines);
}

TEST_F(VorlsetScreenTest, WindowResizedAtThePrompt) {
  // 007's description does not fit behind it on an 80-column screen and starts the next row.
  drive.write("bootexec.007", "REM " + std::string(31, 'b') + "\r\n");
  // Indexed by row - 1 and sized for the tallest window used below; entries not set stay blank and
  // are checked as blank.
  std::vector<std::string> list(30, "");
  list[0] = "Vorlane Rev 6.0";
  list[2] = kCopyright;
  list[3] = "                  all rights reserved";
  list[11] = ListRow("[001] Lean games", "[006] Memory tests");
  list[12] = ListRow("[002] Network client", "[007]");
  list[13] = " " + std::string(31, 'b') + std::string(12, ' ') + "[008] Modem";
  list[14] = ListRow("[004] Windows 3.1", "[009] Development");
  list[15] = ListRow("[005] Plain DOS", "[010] Spare");

  // Smaller, then larger than at the start: the screen is whole again, nothing stale past
  // the first 25 rows and 80 columns, and the list keeps the layout of 80 x 25.
  {
    PtySession session = Start({});
    ASSERT_TRUE(session.waitForText("press any key"));
    session.resize(20, 60);
    // Lets the redraw for the smaller window finish before the next resize, so that both sizes are
    // really handled.
    session.waitForQuiet();
    session.resize(30, 100);
    // Row 11 is 75 characters long and can't be whole at 60 columns, so a match means the larger
    // window has been redrawn. The prompt would be no use here, as it fits both sizes.
    ASSERT_TRUE(session.waitUntil([&] { return session.row(11) == kUsage[10]; }));
    for (int row = 1; row <= 30; ++row)
      EXPECT_EQ(session.row(row), row <= 20 ? kUsage[row - 1] : "") << row;
    EXPECT_EQ(session.cursorRow(), 20);
    EXPECT_EQ(session.cursorColumn(), 51);
    session.type("\r");
    EXPECT_EQ(session.waitForExit(), 0);
    for (int row = 1; row <= 30; ++row) EXPECT_EQ(session.row(row), list[row - 1]) << row;
  }
  // Smaller: the list is cut at the window's edge.
  {
    PtySession session = Start({});
    ASSERT_TRUE(session.waitForText("press any key"));
    session.resize(20, 60);
    session.waitForQuiet();
    session.type("\r");
    EXPECT_EQ(session.waitForExit(), 0);
    for (int row = 1; row <= 20; ++row)
      EXPECT_EQ(session.row(row), list[row - 1].substr(0, 60)) << row;
  }
}

// The banner's longest lines are 37 characters and fit. The syntax line has 42, so only its first
// 40 are compared on row 7.
TEST_F(VorlsetScreenTest, BannerFitsA40ColumnScreen) {
  PtySession session = Start({}, "", {}, 25, 40);
  ASSERT_TRUE(session.waitForText("press any key"));
  std::vector<std::string> banner = {
      "Vorlane Rev 6.0", "", kCopyright, "                  all rights reserved", "", ""};
  for (std::size_t row = 1; row <= banner.size(); ++row)
    EXPECT_EQ(session.row(static_cast<int>(row)), banner[row - 1]) << row;
  EXPECT_EQ(session.row(7), kUsage[6].substr(0, 40));
  // The list's second column lies past the screen's edge.
  session.type("\r");
  // Placing an entry at column 45 of a 40-column screen is an error, so Enter leads to the error
  // pause and a status of 5 in place of the list's normal end.
  ASSERT_TRUE(session.waitForText("Hit any key"));
  EXPECT_EQ(session.pressUntilExit("x"), 5);
}
