// The switch road end to end: vorlset and vorlcmd on a temporary drive, output redirected.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "support/configuration_files.h"
#include "support/same_bytes.h"
#include "support/temporary_drive.h"

namespace {

const std::string kBanner =
    "Vorlane Rev 6.0\r\n\r\nCopyright (C) 1994 Vorlane developers\r\n"
    "                  all rights reserved\r\n\r\n";
// COPY says this for each file it copied. The backups send it to nul:, so just the copies that put
// a configuration in place show it: two on the boot road and three more on the Windows road.
const std::string kCopied = "        1 file(s) copied\r\n";
// Ctrl-Z, which COPY with /A puts at the end of the file it writes. In these tests it also tells a
// copied file from one that was left alone.
const std::string kZ = "\x1a";

class SwitchRoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteLiveFiles(drive, "[Display]\r\nMode=1\r\n" + kWorkingInCfg);
    for (const char* level : {"001", "002", "003"}) WriteConfiguration(drive, level);
  }
  // The current directory is CFG, where the configurations stand, because the copy lines name
  // bootcfg.003 and its like without a folder.
  RunResult Run(const std::vector<std::string>& arguments) {
    return RunProgramIn(drive.path("CFG"), drive.root(), VORLSET_PATH, arguments);
  }
  // The boot road's output from the banner on. `copyOutput` is what the two copies print, or
  // nothing when the level has no configuration.
  std::string BootSwitch(const std::string& level, const std::string& copyOutput) {
    return kBanner + "Backing up root configuration files\r\n\r\n\r\n\r\n" +
           "Reconfiguring CONFIG.SYS and AUTOEXEC.BAT to Level " + level + "\r\n" + copyOutput +
           "\r\n\r\n";
  }
  // Continues the text of BootSwitch, so a Windows run is expected as the two joined. The
  // directory must be given as the program shows it: c:\windows on the command line is C:\WINDOWS
  // here.
  std::string WindowsSwitch(const std::string& windowsDir, const std::string& level,
                            const std::string& copyOutput) {
    return "\r\n\r\nBacking Up Windows' INI files in " + windowsDir +
           " Windows directory\r\n\r\n\r\n" + "Reconfiguring Windows' INI files to Level " + level +
           "\r\n" + copyOutput;
  }
  TemporaryDrive drive;
};

}  // namespace

TEST_F(SwitchRoadTest, BootFilesSwitchTo003) {
  RunResult run = Run({"003"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, BootSwitch("003", kCopied + kCopied));
  EXPECT_TRUE(SameBytes(drive.read("CONFIG.SYS"), "FILES=003\r\n" + kZ));
  EXPECT_TRUE(SameBytes(drive.read("AUTOEXEC.BAT"), "REM set 003\r\n" + kZ));
  EXPECT_TRUE(SameBytes(drive.read("CONFIG.00X"), "FILES=20\r\n" + kZ));
  EXPECT_TRUE(SameBytes(drive.read("AUTOEXEC.00X"), "@ECHO OFF\r\n" + kZ));
  // No Windows directory was given, so the INI file must keep its bytes, without the Ctrl-Z a copy
  // would have added.
  EXPECT_EQ(drive.read("WINDOWS/WIN.INI"), "old win\r\n");
}

TEST_F(SwitchRoadTest, LiveFilesThatAreNotThereAreMadeByTheSwitch) {
  const std::map<std::string, std::string> sourceOf = {{"CONFIG.SYS", "CFG/bootcfg.003"},
                                                       {"AUTOEXEC.BAT", "CFG/bootexec.003"},
                                                       {"WINDOWS/WIN.INI", "CFG/winini.003"},
                                                       {"WINDOWS/SYSTEM.INI", "CFG/sysini.003"},
                                                       {"WINDOWS/PROGMAN.INI", "CFG/progini.003"}};
  const std::map<std::string, std::string> backupOf = {
      {"CONFIG.SYS", "CONFIG.00X"},
      {"AUTOEXEC.BAT", "AUTOEXEC.00X"},
      {"WINDOWS/WIN.INI", "WINDOWS/WIN.00X"},
      {"WINDOWS/SYSTEM.INI", "WINDOWS/SYSTEM.00X"},
      {"WINDOWS/PROGMAN.INI", "WINDOWS/PROGMAN.00X"}};
  const std::vector<std::vector<std::string>> cases = {
      {"AUTOEXEC.BAT"},
      {"CONFIG.SYS"},
      {"WINDOWS/WIN.INI"},
      {"CONFIG.SYS", "AUTOEXEC.BAT", "WINDOWS/WIN.INI", "WINDOWS/SYSTEM.INI",
       "WINDOWS/PROGMAN.INI"}};
  for (const std::vector<std::string>& missing : cases) {
    // A backup left by the case before would look like one this run should not have made. On the
    // first pass there are none, and std::filesystem::remove then returns false without an error.
    for (const auto& [live, backup] : backupOf) std::filesystem::remove(drive.path(backup));
    SetUp();
    // A backup of an earlier run stays as it was: there is nothing newer to keep.
    drive.write("AUTOEXEC.00X", "earlier\r\n");
    // Taken before the files are deleted, so it holds the old contents of each live file for the
    // comparison with its backup.
    std::map<std::string, std::string> before = drive.files();
    for (const std::string& name : missing) std::filesystem::remove(drive.path(name));
    RunResult run = Run({"c:\\windows", "003"});
    std::string label = missing.front() + (missing.size() > 1 ? " and the rest" : "");
    EXPECT_EQ(run.status, 0) << label;
    EXPECT_EQ(run.output, BootSwitch("003", kCopied + kCopied) +
                              WindowsSwitch("C:\\WINDOWS", "003", kCopied + kCopied + kCopied))
        << label;
    EXPECT_EQ(run.error, "") << label;
    for (const auto& [live, source] : sourceOf) {
      EXPECT_TRUE(SameBytes(drive.read(live), drive.read(source) + kZ)) << label << ": " << live;
      // Decides which backup is due. A file that was there gives its old contents and Ctrl-Z. A
      // missing AUTOEXEC.BAT leaves the earlier backup without Ctrl-Z, which shows that no copy
      // touched it. Another missing file must leave no backup.
      bool wasThere = std::find(missing.begin(), missing.end(), live) == missing.end();
      std::string backup = backupOf.at(live);
      if (wasThere)
        EXPECT_TRUE(SameBytes(drive.read(backup), before.at(live) + kZ)) << label << ": " << backup;
      else if (backup == "AUTOEXEC.00X")
        EXPECT_EQ(drive.read(backup), "earlier\r\n") << label;
      else
        EXPECT_FALSE(drive.exists(backup)) << label << ": " << backup;
    }
  }
}

TEST_F(SwitchRoadTest, LevelsWithoutARowSwitchNothingButBackUp) {
  // Both arguments end with status 3, but 011 is shown as the level while ab leaves it empty.
  // CONFIG.SYS has no Ctrl-Z afterwards, so it was not copied over, though its backup was made.
  for (std::string argument : {"011", "ab"}) {
    RunResult run = Run({argument});
    EXPECT_EQ(run.status, 3);
    EXPECT_EQ(run.output, BootSwitch(argument == "ab" ? "" : argument, ""));
    EXPECT_EQ(drive.read("CONFIG.SYS"), "FILES=20\r\n");
    EXPECT_TRUE(SameBytes(drive.read("CONFIG.00X"), "FILES=20\r\n" + kZ));
  }
}

TEST_F(SwitchRoadTest, WindowsRoadFor001UsesTheWorkingDirectory) {
  drive.write("CFG/winini.001", "win from working dir\r\n");
  // Started in the root, not in CFG, so the INI files can be found just through the WorkingDir of
  // the settings file. The failed boot copies turn the status to 1 but do not stop the run, and
  // the Windows part still follows.
  RunResult run = RunProgramIn(drive.root(), drive.root(), VORLSET_PATH, {"c:\\windows", "001"});
  EXPECT_EQ(run.status, 1);  // the boot file copies had no bootcfg.001 in C:\ to copy
  EXPECT_TRUE(SameBytes(drive.read("WINDOWS/WIN.INI"), "win from working dir\r\n" + kZ));
  EXPECT_TRUE(SameBytes(drive.read("WINDOWS/SYSTEM.INI"), "system 001\r\n" + kZ));
  EXPECT_TRUE(SameBytes(drive.read("WINDOWS/PROGMAN.INI"), "progman 001\r\n" + kZ));
  EXPECT_TRUE(SameBytes(drive.read("WINDOWS/WIN.00X"), "old win\r\n" + kZ));
  EXPECT_NE(run.output.find(WindowsSwitch("C:\\WINDOWS", "001", kCopied + kCopied + kCopied)),
            std::string::npos);
}

TEST_F(SwitchRoadTest, WindowsRoadFor002TakesTheCurrentDirectory) {
  // Takes the WorkingDir out of the settings file. Configuration 001 would then be sought in the
  // root, but 002 reads from the current directory and still succeeds.
  drive.write("WINDOWS/TAZMIR.INI", "[Display]\r\n");
  RunResult run = Run({"c:\\windows", "002"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, BootSwitch("002", kCopied + kCopied) +
                            WindowsSwitch("C:\\WINDOWS", "002", kCopied + kCopied + kCopied));
  EXPECT_TRUE(SameBytes(drive.read("WINDOWS/WIN.INI"), "win 002\r\n" + kZ));
  EXPECT_TRUE(SameBytes(drive.read("WINDOWS/SYSTEM.00X"), "old system\r\n" + kZ));
}

TEST_F(SwitchRoadTest, TheBackupLinesTwoTextsFitSeparately) {
  // "Backing Up Windows' INI files in " fills 33 columns. A Windows directory of 29 characters
  // leaves room for " Windows directory" on the line; one of 30 moves only that text on.
  for (std::size_t length : {29, 30}) {
    // Three of the characters are C:\. With 29 the line is exactly full, 33 + 29 + 18 = 80; with
    // 30 it would be 81, so the last text moves on with its leading blank.
    std::string folder(length - 3, 'W');
    drive.write(folder + "/TAZMIR.INI", "\r\n");
    for (const char* ini : {"WIN.INI", "SYSTEM.INI", "PROGMAN.INI"})
      drive.write(folder + "/" + ini, "x");
    std::string windowsDir = "C:\\" + folder;
    RunResult run = Run({windowsDir, "004"});
    std::string apart = length == 30 ? "\r\n" : "";
    EXPECT_NE(run.output.find("\r\n\r\nBacking Up Windows' INI files in " + windowsDir + apart +
                              " Windows directory\r\n\r\n\r\nReconfiguring Windows' INI"),
              std::string::npos)
        << length << run.output;
  }
}

TEST_F(SwitchRoadTest, SettingsFileFailures) {
  struct Case {
    std::string settings;  // empty: no settings file
    std::vector<std::string> arguments;
    int status;
    std::string message;
    std::string place;  // the call's own, in the report's address
  };
  // Place 0304 stands twice because a missing file and a missing folder fail in the same call. The
  // line WorkingDir without = has ten characters, one short of the key and the character after it,
  // so there is no value to take. In the last row the > would redirect COPY's output if it reached
  // the interpreter, so the name is refused first.
  for (const Case& c : {
           Case{"", {"c:\\windows", "003"}, 53, "File not found", "0304"},
           Case{"x", {"c:\\nowin", "003"}, 76, "Path not found", "0304"},
           Case{"[Display]\r\n[System",
                {"c:\\windows", "003"},
                62,
                "Input past end of file",
                "0307"},
           Case{"[Display]\r\n" + std::string(40000, 'x'),
                {"c:\\windows", "003"},
                5,
                "Illegal function call",
                "0306"},
           Case{"[System]\r\nWorkingDir\r\n",
                {"c:\\windows", "003"},
                5,
                "Illegal function call",
                "0308"},
           Case{"[System]\r\nWorkingDir=C:\\CFG>C:\\EVIL\r\n",
                {"c:\\windows", "001"},
                64,
                "Bad file name",
                "030A"},
       }) {
    SetUp();
    drive.write("CONFIG.SYS", "FILES=20\r\n");
    // An empty string means no file at all, so this table cannot hold a settings file without
    // content; CommandLinesTest has that case.
    if (c.settings.empty())
      std::remove(drive.path("WINDOWS/TAZMIR.INI").c_str());
    else
      drive.write("WINDOWS/TAZMIR.INI", c.settings);
    RunResult run = Run(c.arguments);
    EXPECT_EQ(run.status, c.status) << c.message;
    // The report follows the boot text directly: the settings file is read after the boot switch
    // and before the Windows backups.
    std::string expected = BootSwitch(c.arguments[1], kCopied + kCopied) + "\r\n" + c.message +
                           " in module VORLSET  at address ";
    EXPECT_EQ(run.output.substr(0, expected.size()), expected) << c.message;
    // Eleven characters follow the common start. The four from offset 5 are the number of the
    // failing call; the others are checked by their count alone.
    EXPECT_EQ(run.output.size(), expected.size() + 11) << c.message;
    EXPECT_EQ(run.output.substr(expected.size() + 5, 4), c.place) << c.message;
    EXPECT_TRUE(SameBytes(drive.read("CONFIG.SYS"),
                          "FILES=" + c.arguments[1] + "\r\n" + kZ));  // stays switched
    EXPECT_EQ(drive.read("WINDOWS/WIN.INI"), "old win\r\n") << c.message;
    EXPECT_FALSE(drive.exists("WINDOWS/WIN.00X")) << c.message;
    EXPECT_FALSE(drive.exists("EVIL"));
  }
}

TEST_F(SwitchRoadTest, LongWindowsDirectoriesFailBeforeTheLineRuns) {
  struct Case {
    std::size_t length;
    int status;
    std::vector<bool> backups;  // WIN.00X, SYSTEM.00X, PROGMAN.00X
  };
  // A command line that is too long is refused with status 5. For a directory of n characters the
  // backup lines take 34 + 2n for win, 40 + 2n for system and 42 + 2n for progman. So 41 gives at
  // most 124, which fits; 42 makes progman 126, 43 makes system 126 and 46 makes win 126, and each
  // of these fails.
  for (const Case& c : {Case{41, 1, {true, true, true}}, Case{42, 5, {true, true, false}},
                        Case{43, 5, {true, false, false}}, Case{46, 5, {false, false, false}}}) {
    std::string folder(c.length - 3, 'W');
    TemporaryDrive longDrive;
    longDrive.write("CONFIG.SYS", "FILES=20\r\n");
    longDrive.write("AUTOEXEC.BAT", "@ECHO OFF\r\n");
    longDrive.write(folder + "/TAZMIR.INI", "\r\n");
    for (const char* ini : {"WIN.INI", "SYSTEM.INI", "PROGMAN.INI"})
      longDrive.write(folder + "/" + ini, "x");
    RunResult run =
        RunProgramIn(longDrive.root(), longDrive.root(), VORLSET_PATH, {"c:\\" + folder, "004"});
    // 41 fits: the run ends normally, but COPY finds no configuration files on this drive.
    EXPECT_EQ(run.status, c.status) << c.length;
    // The backups run in this order and the first refused line ends the run, so no true can follow
    // a false.
    std::vector<bool> made;
    for (const char* backup : {"WIN.00X", "SYSTEM.00X", "PROGMAN.00X"})
      made.push_back(longDrive.exists(folder + "/" + backup));
    EXPECT_EQ(made, c.backups) << c.length;
  }
}

TEST_F(SwitchRoadTest, TwoRunsInARowKeepOneBackupGeneration) {
  // This run leaves FILES=20 in CONFIG.00X. The next one overwrites it, so the file from before
  // both runs is no longer kept.
  EXPECT_EQ(Run({"001"}).status, 0);
  EXPECT_EQ(Run({"002"}).status, 0);
  EXPECT_TRUE(SameBytes(drive.read("CONFIG.SYS"), "FILES=002\r\n" + kZ));
  // The backup holds what the first run switched to, as COPY /A read it: with its Ctrl-Z.
  EXPECT_TRUE(SameBytes(drive.read("CONFIG.00X"), "FILES=001\r\n" + kZ + kZ));
}

TEST_F(SwitchRoadTest, RestartRoadShowsItsNineLinesAndTellsWhetherItRestarted) {
  RunResult run = Run({"/B"});
  EXPECT_EQ(run.output,
            "Vorlane Rev 6.0\r\n\r\nCopyright (C) 1994 Vorlane developers\r\n\r\n"
            "                               all rights reserved\r\n\r\n\r\nGive us a few seconds . "
            ". . \r\n\r\n");
  // Nothing restarts a Linux host on its own: the run says so and fails.
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.error.find("nothing was restarted: set VORLANE_RESTART"), std::string::npos);

  struct Case {
    std::string restart;
    int status;
    std::string error;
  };
  // VORLANE_RESTART is run as a shell command line, so the second row can hold two commands. A
  // status other than 0, here 3 or the 127 a shell gives for a command it cannot find, becomes
  // status 1 of vorlset, and the error text keeps the original number.
  for (const Case& c :
       {Case{"echo restarting", 0, ""}, Case{"echo failing; exit 3", 1, "ended with exit status 3"},
        Case{"/no/such/restart", 1, "ended with exit status 127"}}) {
    RunResult restarted = RunProgramIn(drive.root(), drive.root(), VORLSET_PATH, {"/b"},
                                       {"VORLANE_RESTART=" + c.restart});
    EXPECT_EQ(restarted.status, c.status) << c.restart;
    if (c.error.empty())
      EXPECT_EQ(restarted.error, "") << c.restart;
    else
      EXPECT_NE(restarted.error.find("nothing was restarted: VORLANE_RESTART (" + c.restart + ") " +
                                     c.error),
                std::string::npos)
          << restarted.error;
    // This text comes in the failing rows too, so it does not tell whether a restart took place;
    // the status and the error text do.
    EXPECT_NE(restarted.output.find("seconds . . . \r\n\r\n"), std::string::npos);
  }
}

TEST(ExampleDrive, ListsItsTenConfigurationsAndSwitches) {
  TemporaryDrive drive;
  std::filesystem::copy(EXAMPLES_DIR "/c", drive.root(), std::filesystem::copy_options::recursive);
  std::string folder = drive.path("VORLANE");
  // Without arguments the program lists the configurations. The last argument is its input, a
  // single Enter.
  RunResult list = RunProgramIn(folder, drive.root(), VORLSET_PATH, {}, {}, "\r");
  EXPECT_EQ(list.status, 0);
  for (const char* entry : {"[001] Lean games set-up", "[004] Windows 3.1 with SmartDrive",
                            "[007] Printing and publishing", "[010] Safe mode for repairs"})
    EXPECT_NE(list.output.find(entry), std::string::npos) << entry;
  RunResult run = RunProgramIn(folder, drive.root(), VORLSET_PATH, {"c:\\windows", "003"});
  EXPECT_EQ(run.status, 0);
  // The expected bytes are read from the example files, so their contents can change without
  // touching this test, unlike the four titles above.
  EXPECT_TRUE(SameBytes(drive.read("CONFIG.SYS"), drive.read("VORLANE/bootcfg.003") + "\x1a"));
  EXPECT_TRUE(SameBytes(drive.read("WINDOWS/WIN.INI"), drive.read("VORLANE/winini.003") + "\x1a"));
}
