// --save: the live files become a configuration, by the switch's plan read backwards.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "support/temporary_drive.h"

namespace {

const std::string kZ = "\x1a";

// Each file up to its first Ctrl-Z: what DOS reads of it.
std::map<std::string, std::string> UpToCtrlZ(std::map<std::string, std::string> files) {
  for (auto& [name, bytes] : files) bytes = bytes.substr(0, bytes.find(kZ));
  return files;
}

class SaveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Live files as an earlier switch left them (each ends in the Ctrl-Z a copy adds), and
    // edited by hand since.
    drive.write("CONFIG.SYS", "DEVICE=C:\\DOS\\HIMEM.SYS\r\nFILES=40\r\n" + kZ);
    drive.write("AUTOEXEC.BAT", "rem  mine, by hand\r\n@ECHO OFF\r\nPATH C:\\DOS\r\n" + kZ);
    drive.write("WINDOWS/WIN.INI", "[windows]\r\nload=clock\r\n" + kZ);
    drive.write("WINDOWS/SYSTEM.INI", "[boot]\nshell=progman.exe\n" + kZ);  // LF alone
    drive.write("WINDOWS/PROGMAN.INI", "[groups]\r\n" + kZ);
    drive.write("WINDOWS/TAZMIR.INI", "[System]\r\nWorkingDir=C:\\INI001\r\n");
    for (const char* level : {"002", "003"}) {
      std::string n = level;
      drive.write("CFG/bootcfg." + n, "FILES=" + n + "\r\n");
      drive.write("CFG/bootexec." + n, "REM set " + n + "\r\n");
      drive.write("CFG/winini." + n, "win " + n + "\r\n");
      drive.write("CFG/sysini." + n, "system " + n + "\r\n");
      drive.write("CFG/progini." + n, "progman " + n + "\r\n");
    }
    drive.makeFolder("INI001");
  }
  RunResult Run(const std::vector<std::string>& arguments) {
    return RunProgramIn(drive.path("CFG"), drive.root(), VORLSET_PATH, arguments);
  }
  std::map<std::string, std::string> Live() const {
    std::map<std::string, std::string> live;
    for (const char* name : {"CONFIG.SYS", "AUTOEXEC.BAT", "WINDOWS/WIN.INI", "WINDOWS/SYSTEM.INI",
                             "WINDOWS/PROGMAN.INI"})
      live[name] = drive.read(name);
    return live;
  }
  TemporaryDrive drive;
};

}  // namespace

TEST_F(SaveTest, SavedSwitchedAwayAndBackTheLiveFilesAreAsTheyWere) {
  for (const char* level : {"004", "001"}) {  // 001 keeps its INI files in the working folder
    SCOPED_TRACE(level);
    std::string n = level, ini = n == "001" ? "INI001/" : "CFG/";
    auto live = Live();
    RunResult saved = Run({"--save", n, "c:\\windows"});
    ASSERT_EQ(saved.status, 0) << saved.output << saved.error;
    EXPECT_NE(saved.output.find("saved C:\\CONFIG.SYS as BOOTCFG." + n + "\n"), std::string::npos)
        << saved.output;
    EXPECT_NE(saved.output.find("warning: C:\\WINDOWS\\SYSTEM.INI: lines end in LF alone"),
              std::string::npos)
        << saved.output;
    EXPECT_EQ(drive.read("CFG/BOOTCFG." + n), live["CONFIG.SYS"]);  // byte for byte
    EXPECT_EQ(drive.read(ini + "SYSINI." + n), live["WINDOWS/SYSTEM.INI"]);
    EXPECT_FALSE(drive.exists((n == "001" ? "CFG/" : "INI001/") + std::string("WININI.") + n));

    ASSERT_EQ(Run({"c:\\windows", "002"}).status, 0);
    EXPECT_NE(UpToCtrlZ(Live()), UpToCtrlZ(live));
    RunResult back = Run({"c:\\windows", n});
    ASSERT_EQ(back.status, 0) << back.output;
    // As DOS reads them; each copy adds a Ctrl-Z at the end, as every switch does.
    EXPECT_EQ(UpToCtrlZ(Live()), UpToCtrlZ(live));
    for (const auto& [name, bytes] : Live()) EXPECT_EQ(bytes, live[name] + kZ) << name;
    // The list finds it live, with the description of the REM line that was there.
    RunResult list = Run({"--list", "c:\\windows"});
    EXPECT_NE(list.output.find(n + " * cewsp mine\n"), std::string::npos) << list.output;
  }
}

TEST_F(SaveTest, AsSetsTheDescriptionTheListShowsAndReplaceIsNeededForAnExistingOne) {
  auto before = drive.files();
  RunResult refused = Run({"--save", "003", "--as", "My own"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.error.find("configuration 003 exists (BOOTCFG.003, BOOTEXEC.003); nothing "
                               "was saved: --replace replaces it"),
            std::string::npos)
      << refused.error;
  EXPECT_EQ(drive.files(), before);

  RunResult saved = Run({"--save", "003", "--as", "My own: games & tools", "--replace"});
  ASSERT_EQ(saved.status, 0) << saved.error;
  // The REM first line gets the text; the rest is as it was.
  EXPECT_EQ(drive.read("CFG/bootexec.003"),
            "REM My own: games & tools\r\n@ECHO OFF\r\nPATH C:\\DOS\r\n" + kZ);
  EXPECT_EQ(drive.read("CFG/bootcfg.003"), drive.read("CONFIG.SYS"));
  RunResult list = Run({"--list"});
  EXPECT_NE(list.output.find("003 - cewsp My own: games & tools\n"), std::string::npos)
      << list.output;

  // Without a REM first line, one is added; the longest text that fits the list's column.
  drive.write("AUTOEXEC.BAT", "@ECHO OFF\r\n" + kZ);
  std::string longest(29, 'x');
  ASSERT_EQ(Run({"--save", "007", "--as", longest}).status, 0);
  EXPECT_EQ(drive.read("CFG/BOOTEXEC.007"), "REM " + longest + "\r\n@ECHO OFF\r\n" + kZ);
  EXPECT_NE(Run({"--list"}).output.find("007 - ce--- " + longest + "\n"), std::string::npos);

  // The history had the replaced configuration first.
  ASSERT_EQ(Run({"--undo", "1"}).status, 0);
  EXPECT_EQ(drive.read("CFG/bootexec.003"), "REM set 003\r\n");
  EXPECT_FALSE(drive.exists("CFG/BOOTEXEC.007"));
}

// The longest text each half of the list has room for, and a text that begins with a dash, are
// saved as they are and listed whole.
TEST_F(SaveTest, EveryTextTheListShowsWholeIsSaved) {
  struct Case {
    std::string level, text;
  };
  for (const Case& c : {Case{"005", std::string(34, 'f')}, Case{"006", std::string(29, 's')},
                        Case{"008", "-fast"}, Case{"009", "--as"}}) {
    SCOPED_TRACE(c.level + " " + c.text);
    RunResult saved = Run({"--save", c.level, "--as", c.text, "--replace"});
    ASSERT_EQ(saved.status, 0) << saved.error;
    EXPECT_EQ(drive.read("CFG/BOOTEXEC." + c.level).rfind("REM " + c.text + "\r\n", 0), 0u);
    std::string list = Run({"--list"}).output;
    std::size_t line = list.find(c.level + " - ");
    ASSERT_NE(line, std::string::npos) << list;
    EXPECT_EQ(list.substr(line, list.find('\n', line) - line).substr(12), c.text) << list;
  }
}

// A number is taken by its bootcfg file: a bootexec file alone is the placeholder that the
// list screen needs, and saving over it needs no --replace (the history keeps it).
TEST_F(SaveTest, ANumberWithoutItsBootcfgFileIsFree) {
  struct Case {
    const char* name;
    std::vector<std::string> present;  // in CFG/
    int status;
  };
  const std::vector<Case> cases = {
      {"a placeholder bootexec file", {"bootexec.005"}, 0},
      {"a placeholder with INI files", {"bootexec.006", "winini.006"}, 0},
      {"a bootcfg file alone", {"bootcfg.007"}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::string& name : c.present) drive.write("CFG/" + name, "REM\r\n");
    std::string n = c.present[0].substr(c.present[0].size() - 3);
    auto before = drive.files();
    RunResult run = Run({"--save", n, "--as", "Mine"});
    EXPECT_EQ(run.status, c.status) << run.error;
    if (c.status != 0) {
      EXPECT_NE(run.error.find("configuration " + n + " exists"), std::string::npos) << run.error;
      EXPECT_EQ(drive.files(), before);
      continue;
    }
    EXPECT_EQ(drive.read("CFG/BOOTCFG." + n), drive.read("CONFIG.SYS"));
    EXPECT_EQ(drive.read("CFG/bootexec." + n).rfind("REM Mine\r\n", 0), 0u);
    ASSERT_EQ(Run({"--undo"}).status, 0);
    EXPECT_EQ(drive.files(), before);
  }
}

TEST_F(SaveTest, WhatCannotBeSavedAsAskedChangesNothing) {
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string error;
  };
  const std::vector<Case> cases = {
      {{"--save", "011"}, 3, "'011' names no configuration (001 to 010)"},
      {{"--save", "4"}, 3, "'4' names no configuration"},
      {{"--save", "004", "--as", "a, b"}, 2, "the list ends a description at a comma"},
      {{"--save", "004", "--as", "say \"hi\""}, 2, "quote"},
      {{"--save", "004", "--as", " lead"}, 2, "blanks at the beginning and the end"},
      {{"--save", "004", "--as", "caf\xc3\xa9"}, 2, "printable ASCII"},
      {{"--save", "004", "--as", ""}, 2, "is empty"},
      {{"--save", "004", "--as", std::string(35, 'x')}, 2, "room for 34 characters for 004"},
      {{"--save", "009", "--as", std::string(30, 'x')}, 2, "room for 29 characters for 009"},
      {{"--save", "005", "--as", std::string(35, 'x')}, 2, "room for 34 characters for 005"},
      {{"--save", "006", "--as", std::string(30, 'x')}, 2, "room for 29 characters for 006"},
      {{"--save", "004", "--as"}, 2, "usage: vorlset --save NNN [DIR] [--as TEXT] [--replace]"},
      {{"--save", "004", "c:\\windows", "extra"}, 2, "usage: vorlset --save"},
      {{"--save", "004", "--force"}, 2, "unknown option '--force'"},
      // no folder, or no tazmir.ini there: as the switch fails
      {{"--save", "004", "c:\\nowhere"}, 76, ""},
      {{"--save", "004", "c:\\cfg"}, 53, ""},
  };
  auto before = drive.files();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.back());
    RunResult run = Run(c.arguments);
    EXPECT_EQ(run.status, c.status) << run.output << run.error;
    EXPECT_NE(run.error.find(c.error), std::string::npos) << run.error;
    EXPECT_EQ(drive.files(), before);
  }
  // A live file that is not there: nothing is saved.
  drive.write("WINDOWS/WIN.INI", "");
  std::filesystem::remove(drive.path("WINDOWS/WIN.INI"));
  before = drive.files();
  RunResult run = Run({"--save", "004", "c:\\windows"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.error, "vorlset: C:\\WINDOWS\\WIN.INI: no such file\nvorlset: nothing was saved\n");
  EXPECT_EQ(drive.files(), before);
}

// A folder that holds two host names of one DOS name: every reader and writer of the runs takes
// the same one, says once that the other is not used, and never touches the other.
// The line a run says of a DOS name whose folder holds two host names of it: said, and once.
void ExpectTwoHostNamesSaidOnce(const std::string& error, const std::string& used,
                                const std::string& unused) {
  const std::string line = ": its folder holds both " + used + " and " + unused +
                           ", two host names of one DOS name; this run uses " + used + ", and " +
                           unused + " is not used";
  std::size_t said = error.find(line);
  EXPECT_NE(said, std::string::npos) << error;
  EXPECT_EQ(error.find(line, said + 1), std::string::npos) << error;  // once
}

TEST_F(SaveTest, TwoHostNamesOfOneDosNameTheRunsUseOneAndLeaveTheOther) {
  drive.write("CFG/BOOTCFG.001", "FILES=1 upper\r\n");
  drive.write("CFG/bootcfg.001", "FILES=1 lower\r\n");
  const std::map<std::string, std::string> before = drive.files();

  RunResult saved = Run({"--save", "001", "--replace"});
  ASSERT_EQ(saved.status, 0) << saved.output << saved.error;
  EXPECT_NE(saved.output.find("saved C:\\CONFIG.SYS as BOOTCFG.001\n"), std::string::npos)
      << saved.output;
  EXPECT_EQ(drive.read("CFG/BOOTCFG.001"), drive.read("CONFIG.SYS"));
  EXPECT_EQ(drive.read("CFG/bootcfg.001"), "FILES=1 lower\r\n");
  ExpectTwoHostNamesSaidOnce(saved.error, "BOOTCFG.001", "bootcfg.001");

  RunResult undone = Run({"--undo"});
  ASSERT_EQ(undone.status, 0) << undone.output << undone.error;
  EXPECT_EQ(undone.output.find("something else"), std::string::npos) << undone.output;
  EXPECT_EQ(undone.error.find("something else"), std::string::npos) << undone.error;
  EXPECT_EQ(drive.files(), before);
}

// A backup's name is looked up by the history at the run's start: the switch says of it what
// --save says of a level's file.
TEST_F(SaveTest, TwoHostNamesOfABackupTheSwitchSaysOnceAndLeavesTheOther) {
  drive.write("CONFIG.00X", "old upper\r\n");
  drive.write("config.00x", "old lower\r\n");
  const std::string config = drive.read("CONFIG.SYS");

  RunResult switched = Run({"c:\\windows", "002"});
  ASSERT_EQ(switched.status, 0) << switched.output << switched.error;
  EXPECT_EQ(drive.read("CONFIG.00X").rfind(config.substr(0, config.size() - 1), 0), 0u);
  EXPECT_EQ(drive.read("config.00x"), "old lower\r\n");
  EXPECT_NE(switched.error.find("C:\\CONFIG.00X: its folder holds both"), std::string::npos)
      << switched.error;
  ExpectTwoHostNamesSaidOnce(switched.error, "CONFIG.00X", "config.00x");
}

// Long files made and compared block by block: the test's own memory stays small, since a
// program it starts begins with the peak of the process that started it.
void WriteLong(const std::string& path, const std::string& first, std::size_t size) {
  std::ofstream out(path, std::ios::binary);
  out << first;
  const std::string line = "REM a line of a long batch file, ended as DOS ends it\r\n";
  for (std::size_t written = 0; written < size; written += line.size()) out << line;
}

bool SameContent(const std::string& a, const std::string& b) {
  std::ifstream left(a, std::ios::binary), right(b, std::ios::binary);
  std::vector<char> x(65536), y(65536);
  for (;;) {
    left.read(x.data(), static_cast<std::streamsize>(x.size()));
    right.read(y.data(), static_cast<std::streamsize>(y.size()));
    if (left.gcount() != right.gcount() ||
        !std::equal(x.begin(), x.begin() + left.gcount(), y.begin()))
      return false;
    if (left.gcount() == 0) return true;
  }
}

// --save, --undo and --history read and write the files block by block: their memory does not
// grow with the files. (scripts/bench measures it with 2 GiB files.)
TEST(WayBackMemory, DoesNotGrowWithTheFiles) {
  struct Peaks {
    long save = 0, undo = 0, history = 0;
  };
  auto measure = [](std::size_t size) {
    TemporaryDrive drive, reference;
    WriteLong(drive.path("CONFIG.SYS"), "", size);
    WriteLong(drive.path("AUTOEXEC.BAT"), "", size);
    WriteLong(reference.path("first"), "", size);
    drive.write("CFG/bootcfg.004", "FILES=4\r\n");
    drive.write("CFG/bootexec.004", "REM 4\r\n");
    std::string output;
    auto run = [&](const std::vector<std::string>& arguments) {
      RunResult result = RunProgramIn(drive.path("CFG"), drive.root(), VORLSET_PATH, arguments);
      EXPECT_EQ(result.status, 0) << arguments[0] << ": " << result.error.substr(0, 2000);
      output = result.output.substr(0, 4096);
      return result.peakKib;
    };
    Peaks peaks;
    run({"--save", "004", "--replace"});
    // The kept content is the long one now.
    WriteLong(drive.path("CONFIG.SYS"), "FILES=40\r\n", size);
    peaks.save = run({"--save", "004", "--replace", "--as", "long"});
    EXPECT_FALSE(SameContent(drive.path("CFG/bootcfg.004"), reference.path("first")));
    peaks.undo = run({"--undo"});  // back to before run 2, the second --save
    // Its diffs are cut as --diff cuts them: a text longer than 1 MiB in one line.
    if (size > 1024 * 1024)
      EXPECT_NE(output.find("C:\\CFG\\BOOTCFG.004 and C:\\CFG\\BOOTCFG.004 before run 2 differ "
                            "from byte 1 on: "),
                std::string::npos)
          << output;
    else
      EXPECT_NE(output.find("\n-FILES=40\r\n"), std::string::npos) << output;
    EXPECT_TRUE(SameContent(drive.path("CFG/bootcfg.004"), reference.path("first")));
    peaks.history = run({"--history"});
    return peaks;
  };
  Peaks small = measure(4 * 1024), large = measure(32 * 1024 * 1024);
  // Far less than the files' size: what a run needs beside them is the same for both.
  const long allowance = 8 * 1024;
  EXPECT_LT(large.save - small.save, allowance) << large.save << " KiB against " << small.save;
  EXPECT_LT(large.undo - small.undo, allowance) << large.undo << " KiB against " << small.undo;
  EXPECT_LT(large.history - small.history, allowance)
      << large.history << " KiB against " << small.history;
}
