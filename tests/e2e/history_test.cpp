// The history of every state: recorded before each run's first command, listed by --history,
// put back by --undo; on folders and disk images.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "e2e/drive_machine.h"
#include "history/history_store.h"
#include "support/copy_pause.h"
#include "support/temporary_drive.h"

namespace fs = std::filesystem;

namespace {

// One path for the whole story: --history and --undo find the earlier steps only if each run is
// given the same folder.
std::string History() {
  return TestHistoryFolder() + "/story";
}

void LivesTheStory(const Machine& machine) {
  // Made by hand, with a line end of each kind and no Ctrl-Z: they must come back as they are.
  const std::string config = "DEVICE=C:\\DOS\\HIMEM.SYS\r\nFILES=30\n";
  const std::string autoexec = "@ECHO OFF\r\nPATH C:\\DOS";
  machine.write("CONFIG.SYS", config);
  machine.write("AUTOEXEC.BAT", autoexec);
  WriteConfigurations(machine);

  std::vector<Machine::State> states{machine.state()};
  struct Step {
    std::string folder;
    std::vector<std::string> arguments;
    int status;
  };
  const std::vector<Step> story = {
      {"CFG", {"003"}, 0},  // the first switch
      {"", {"005"}, 1},     // from the wrong folder: File not found, backups rewritten
      {"CFG", {"2"}, 3},    // no configuration; backups made again
      {"CFG", {"005"}, 0},  // a second switch
      {"CFG", {"--restore"}, 0},
  };
  for (const Step& step : story) {
    RunResult run = machine.run(step.folder, step.arguments, History());
    EXPECT_EQ(run.status, step.status) << step.arguments[0] << run.output << run.error;
    states.push_back(machine.state());
  }
  EXPECT_EQ(states[5]["CONFIG.00X"], "FILES=005\r\n" + kZ);  // the restore swapped them back

  RunResult listed = machine.run("CFG", {"--history"}, History());
  EXPECT_EQ(listed.status, 0) << listed.error;
  std::vector<std::string> runs = RunLines(listed.output);
  ASSERT_EQ(runs.size(), 5u) << listed.output;
  const char* commands[] = {"vorlset --restore", "vorlset 005", "vorlset 2", "vorlset 005",
                            "vorlset 003"};
  for (std::size_t n = 0; n < runs.size(); ++n) {
    EXPECT_EQ(runs[n].substr(0, 3), "  " + std::to_string(runs.size() - n));  // newest first
    EXPECT_NE(runs[n].find(std::string("  ") + commands[n]), std::string::npos) << runs[n];
    EXPECT_EQ(runs[n][4] == '*', n == 0) << runs[n];  // the live files are the restore's
  }
  EXPECT_NE(listed.output.find("changed C:\\CONFIG.00X (created), C:\\AUTOEXEC.00X (created), "
                               "C:\\CONFIG.SYS, C:\\AUTOEXEC.BAT\n"),
            std::string::npos)
      << listed.output;

  // Back, one run of the story at a time: each --undo goes back one run more (a run that
  // changed nothing is passed over), and the runs keep their numbers.
  for (std::size_t back = 1; back <= story.size(); ++back) {
    SCOPED_TRACE("back " + std::to_string(back));
    if (states[story.size() - back] == states[story.size() - back + 1]) continue;
    RunResult undone = machine.run("CFG", {"--undo"}, History());
    EXPECT_EQ(undone.status, 0) << undone.output << undone.error;
    EXPECT_EQ(undone.error, "");
    EXPECT_EQ(machine.state(), states[story.size() - back]);
  }
  std::vector<std::string> renumbered =
      RunLines(machine.run("CFG", {"--history"}, History()).output);
  ASSERT_GE(renumbered.size(), story.size());
  EXPECT_NE(renumbered.back().find("  1 "), std::string::npos) << renumbered.back();
  EXPECT_NE(renumbered.back().find("vorlset 003  (undone by run"), std::string::npos)
      << renumbered.back();
  EXPECT_EQ(machine.read("CONFIG.SYS"), config);
  EXPECT_EQ(machine.read("AUTOEXEC.BAT"), autoexec);
  EXPECT_EQ(machine.read("CONFIG.00X"), std::nullopt);  // the first switch made them
  EXPECT_EQ(machine.read("AUTOEXEC.00X"), std::nullopt);
  EXPECT_EQ(machine.checkProblems(), "");

  // An undo never undoes the undo before it: there is nothing left to undo, and a redo
  // walks forward again.
  EXPECT_EQ(machine.run("CFG", {"--undo"}, History()).status, 1);
  EXPECT_EQ(machine.run("CFG", {"--redo"}, History()).status, 0);
  EXPECT_EQ(machine.state(), states[1]);
}

}  // namespace

// The temporary machine lives until the call returns, so its drive outlasts all the runs of the
// story.
TEST(History, TheUserStoryOnAFolderComesBackByteForByte) {
  LivesTheStory(FolderMachine());
}

TEST(History, TheUserStoryOnAnImageComesBackByteForByte) {
  LivesTheStory(ImageMachine());
}

TEST(History, UndoShowsWhatItChangesAndPutsBackAFileChangedBySomethingElse) {
  FolderMachine machine;
  std::string history = TestHistoryFolder() + "/edited";
  machine.write("CONFIG.SYS", "FILES=10\r\n");
  machine.write("AUTOEXEC.BAT", "@ECHO OFF\r\n");
  WriteConfigurations(machine);
  ASSERT_EQ(machine.run("CFG", {"003"}, history).status, 0);
  machine.write("CONFIG.SYS", "FILES=99\r\n");  // an editor, after the switch

  RunResult undone = machine.run("CFG", {"--undo"}, history);
  EXPECT_EQ(undone.status, 0);
  EXPECT_NE(undone.output.find("--- C:\\CONFIG.SYS\n+++ C:\\CONFIG.SYS before run 1\n"),
            std::string::npos)
      << undone.output;
  EXPECT_NE(undone.output.find("@@ -1 +1 @@\n-FILES=99\r\n+FILES=10\r\n"), std::string::npos)
      << undone.output;
  EXPECT_NE(undone.output.find("put back C:\\AUTOEXEC.BAT as it was before run 1\n"),
            std::string::npos);
  EXPECT_NE(undone.output.find("removed C:\\CONFIG.00X, which did not exist before run 1\n"),
            std::string::npos);
  EXPECT_EQ(undone.error,
            "vorlset: C:\\CONFIG.SYS was changed since run 1 by something else; it is put back "
            "too, and what it was is kept in the history\n");
  EXPECT_EQ(machine.read("CONFIG.SYS"), "FILES=10\r\n");
  EXPECT_EQ(machine.read("CONFIG.00X"), std::nullopt);

  // The edit was recorded before it was put back: redoing gives it back.
  EXPECT_EQ(machine.run("CFG", {"--redo"}, history).status, 0);
  EXPECT_EQ(machine.read("CONFIG.SYS"), "FILES=99\r\n");
  EXPECT_EQ(machine.read("AUTOEXEC.BAT"), "REM set 003\r\n" + kZ);

  RunResult tooFar = machine.run("CFG", {"--undo", "9"}, history);
  EXPECT_EQ(tooFar.status, 2);
  EXPECT_NE(tooFar.error.find("there is no run 9: the newest run of this drive is run 3"),
            std::string::npos)
      << tooFar.error;
}

TEST(History, AHistoryThatCannotBeWrittenStopsTheRunBeforeItsFirstCommand) {
  TemporaryDrive drive;
  drive.write("CONFIG.SYS", "FILES=10\r\n");
  drive.write("AUTOEXEC.BAT", "@ECHO OFF\r\n");
  drive.write("CONFIG.00X", "old backup\r\n");
  drive.write("bootcfg.003", "FILES=3\r\n");
  drive.write("bootexec.003", "REM three\r\n");
  // A regular file in the middle of a path keeps folders from being made below it, for root as
  // well, so these cases need no permission bits.
  drive.write("blocked", "a file where a folder would have to be");
  drive.makeFolder("readonly");
  chmod(drive.path("readonly").c_str(), 0500);
  std::string log = drive.path("commands.log");
  std::string interpreter = WriteRecordingInterpreter(drive.root(), log);
  struct Case {
    // An empty value does not turn the history off: the folder is then looked for through
    // XDG_STATE_HOME, with "vorlane" added to it, as the third case shows. Turning it off takes
    // the word "off".
    std::string history;  // VORLANE_HISTORY
    std::vector<std::string> environment;
    std::string named;  // the folder that the host line names
  };
  std::vector<Case> cases = {
      {drive.path("blocked/history"), {}, drive.path("blocked/history")},
      {"", {}, "no folder"},  // nor HOME nor XDG_STATE_HOME
      {"", {"XDG_STATE_HOME=" + drive.path("blocked")}, drive.path("blocked/vorlane")},
  };
  if (geteuid() != 0)  // root writes into a folder without write bits
    cases.push_back({drive.path("readonly/history"), {}, drive.path("readonly/history")});
  // Taken after the interpreter and the folders are in place, so that a difference found later can
  // only come from a run.
  auto before = drive.files();
  for (const Case& c : cases)
    for (const std::vector<std::string>& arguments :
         std::vector<std::vector<std::string>>{{"003"}, {"2"}, {"--restore"}}) {
      // Three kinds of run are tried against each folder: a switch, a level without a
      // configuration, and a restore. Each of them would touch the backups or the live files if it
      // got as far as a command.
      SCOPED_TRACE(c.named + " " + arguments[0]);
      std::vector<std::string> environment = c.environment;
      environment.push_back("VORLANE_HISTORY=" + c.history);
      environment.push_back("COMSPEC=" + interpreter);
      RunResult run =
          RunProgramIn(drive.root(), drive.root(), VORLSET_PATH, arguments, environment);
      EXPECT_EQ(run.status, 1) << run.output;
      EXPECT_NE(run.error.find("vorlset: the history cannot be written in " + c.named + " ("),
                std::string::npos)
          << run.error;
      EXPECT_NE(run.error.find("set VORLANE_HISTORY to a folder that can be written, or "
                               "VORLANE_HISTORY=off"),
                std::string::npos)
          << run.error;
      // The interpreter creates the log with its first command, so a missing log means that none
      // ran. The cases share one log and one drive, so a change made by an early case would show
      // in the later ones as well.
      EXPECT_FALSE(fs::exists(log)) << "a command ran";
      EXPECT_EQ(drive.files(), before);
    }

  // Off: the run goes on and keeps nothing, and there is nothing to undo.
  RunResult off =
      RunProgramIn(drive.root(), drive.root(), VORLSET_PATH, {"003"}, {"VORLANE_HISTORY=off"});
  EXPECT_EQ(off.status, 0) << off.error;
  EXPECT_EQ(drive.read("CONFIG.SYS"), "FILES=3\r\n" + kZ);
  RunResult undo =
      RunProgramIn(drive.root(), drive.root(), VORLSET_PATH, {"--undo"}, {"VORLANE_HISTORY=off"});
  EXPECT_EQ(undo.status, 1);
  EXPECT_NE(undo.error.find("the history is off"), std::string::npos) << undo.error;
  chmod(drive.path("readonly").c_str(), 0700);
}

TEST(History, WithoutItsDrivesOrFolderNeitherHistoryNorUndoGoesOn) {
  TemporaryDrive drive;
  drive.write("CONFIG.SYS", "FILES=10\r\n");
  std::string history = drive.path("history");
  struct Case {
    std::string driveC;
    std::vector<std::string> operands;  // after the option
    std::string historyFolder;
    std::string said;
    int status = 1;
  };
  const std::vector<Case> cases = {
      {drive.path("nowhere"), {}, history, "vorlset: drive C: does not exist: VORLANE_DRIVE_C="},
      // a directory that does not exist: a usage error, before anything is read
      {drive.root(),
       {"d:\\windows"},
       history,
       "vorlset: the Windows directory D:\\WINDOWS is on no drive",
       2},
      {drive.root(), {}, "", "vorlset: no history: "},
  };
  auto before = drive.files();
  for (const Case& c : cases)
    for (const char* option : {"--history", "--undo"}) {
      SCOPED_TRACE(std::string(option) + ": " + c.said);
      std::vector<std::string> arguments = {option};
      arguments.insert(arguments.end(), c.operands.begin(), c.operands.end());
      std::vector<std::string> environment = {"VORLANE_HISTORY=" + c.historyFolder};
      if (c.historyFolder.empty())
        environment.insert(environment.end(), {"HOME=", "XDG_STATE_HOME="});
      RunResult run = RunProgramIn(drive.root(), c.driveC, VORLSET_PATH, arguments, environment);
      EXPECT_EQ(run.status, c.status) << run.output << run.error;
      EXPECT_NE(run.error.find(c.said), std::string::npos) << run.error;
      EXPECT_EQ(run.output, "");
      EXPECT_EQ(drive.files(), before);
    }
}

namespace {

std::string Sha256Sum(const std::string& path) {
  // sha256sum prints 64 hexadecimal digits, then the file name. If the tool fails, the output does
  // not match a digest and the caller's comparison fails.
  ToolResult sum = RunTool(fs::path(path).parent_path().string(), {"sha256sum", path});
  return sum.output.substr(0, 64);
}

// Every record in the folder is whole, and every content it keeps (what the files were before
// the run) is there under the name of its SHA-256 as sha256sum computes it.
void ExpectEveryRecordWhole(const std::string& history) {
  if (!fs::exists(history + "/runs")) return;
  history::Store store(history);
  std::set<std::string> whole;
  for (const history::RunRecord& record : store.runs().records) {
    whole.insert(record.id);
    for (const history::FileState& file : record.before) {
      if (file.digest.empty()) continue;
      std::string content = history + "/contents/" + file.digest;
      ASSERT_TRUE(fs::exists(content)) << file.shown;
      EXPECT_EQ(Sha256Sum(content), file.digest) << file.shown;
    }
  }
  for (const auto& entry : fs::directory_iterator(history + "/runs")) {
    std::string name = entry.path().filename().string();
    if (name.rfind(".tmp-", 0) == 0) continue;  // never read as a record
    std::string id = name.substr(0, name.find('.'));
    EXPECT_TRUE(whole.count(id)) << name << " is not whole";
    if (name.size() > 4 && name.substr(name.size() - 4) == ".end") {
      EXPECT_TRUE(fs::exists(history + "/runs/" + id + ".run")) << name;
    }
  }
}

}  // namespace

TEST(History, KilledAtRandomEveryRecordIsWholeOrAbsentAndNoCommandRunsWithoutOne) {
  const std::size_t kSize = 1 << 20;  // large enough that the history takes a while to write
  auto content = [&](const std::string& name) {
    std::string text;
    while (text.size() < kSize) text += name + " " + std::to_string(text.size()) + "\r\n";
    return text;
  };
  auto fill = [&](const TemporaryDrive& drive) {
    for (const std::string& name : kLiveAndBackups) drive.write(name, content(name));
    drive.write("bootcfg.002", "FILES=2\r\n");
    drive.write("bootexec.002", "REM two\r\n");
  };
  // `vorlset c:\windows 002`: the boot files' copies, then failure 76 (no such folder). Its
  // interpreter logs each line, then waits at `pause` until the test lets it go.
  auto start = [&](const TemporaryDrive& drive, const std::string& history, CopyPause& pause) {
    std::string interpreter = drive.path("pausing.sh");
    std::ofstream(interpreter) << "#!/bin/sh\nprintf '%s\\n' \"$2\" >> '" << drive.path("log")
                               << "'\nprintf '%s\\n' \"$$ $2\" > \"$VORLANE_TEST_PAUSE/copying\"\n"
                               << "read go < \"$VORLANE_TEST_PAUSE/go\"\n";
    fs::permissions(interpreter, fs::perms::owner_all);
    return StartWindowsSwitchAlone(
        VORLSET_PATH, drive.root(),
        {"VORLANE_DRIVE_C=" + drive.root(), "COMSPEC=" + interpreter, "VORLANE_HISTORY=" + history,
         "PATH=/usr/bin:/bin", pause.environmentEntry()});
  };
  // Random kills spread over the time until the first command, which holds the run from then.
  long untilCommand = 0;
  {
    TemporaryDrive timed;
    fill(timed);
    CopyPause pause;
    auto started = std::chrono::steady_clock::now();
    pid_t child = start(timed, timed.path("history"), pause);
    ASSERT_TRUE(pause.next(child)) << "the switch ran no command";
    untilCommand = std::chrono::duration_cast<std::chrono::microseconds>(
                       std::chrono::steady_clock::now() - started)
                       .count();
    kill(-child, SIGKILL);
    waitpid(child, nullptr, 0);
  }
  std::mt19937 random(1722);
  std::uniform_int_distribution<long> delay(0, untilCommand);
  int withoutRecord = 0, withRecordNoCommand = 0, withCommand = 0;
  for (int round = 0; round < 30; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    TemporaryDrive drive;
    fill(drive);
    std::string history = drive.path("history");
    CopyPause pause;  // of its own: a killed round's word is never read by the next
    pid_t child = start(drive, history, pause);
    // Every third round while the first command runs; the first round at once.
    if (round % 3 == 2)
      ASSERT_TRUE(pause.next(child));
    else if (round > 0)
      std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
    kill(-child, SIGKILL);
    waitpid(child, nullptr, 0);
    ExpectEveryRecordWhole(history);
    std::vector<history::RunRecord> runs = fs::exists(history + "/runs")
                                               ? history::Store(history).runs().records
                                               : std::vector<history::RunRecord>();
    ASSERT_LE(runs.size(), 1u);
    if (runs.empty()) {
      EXPECT_FALSE(drive.exists("log")) << "a command ran before the run's record was whole";
      ++withoutRecord;
      continue;
    }
    // The record holds what the files were, whatever the commands did after it.
    std::map<std::string, std::string> kept;
    for (const history::FileState& file : runs[0].before) kept[file.path] = file.digest;
    for (const std::string& name : kLiveAndBackups) {
      std::ofstream(drive.path("expected"), std::ios::binary) << content(name);
      EXPECT_EQ(kept[name], Sha256Sum(drive.path("expected"))) << name;
    }
    ++(drive.exists("log") ? withCommand : withRecordNoCommand);
  }
  EXPECT_GT(withoutRecord, 0) << "no kill landed before the record";
  EXPECT_GT(withCommand + withRecordNoCommand, 0) << "no kill landed after the record";
}

TEST(History, RunsOnDifferentDrivesAtOnceEachKeepTheirRecords) {
  std::string history = TestHistoryFolder() + "/shared";
  constexpr int kDrives = 6, kRuns = 4;
  std::vector<std::unique_ptr<TemporaryDrive>> drives;
  for (int d = 0; d < kDrives; ++d) {
    auto drive = std::make_unique<TemporaryDrive>();
    drive->write("CONFIG.SYS", "FILES=" + std::to_string(d) + "\r\n");
    drive->write("AUTOEXEC.BAT", "REM drive " + std::to_string(d) + "\r\n");
    for (const char* level : {"003", "005"}) {
      drive->write("bootcfg." + std::string(level), "FILES=" + std::string(level) + "\r\n");
      drive->write("bootexec." + std::string(level), "REM " + std::string(level) + "\r\n");
    }
    drives.push_back(std::move(drive));
  }
  std::vector<std::thread> threads;
  for (int d = 0; d < kDrives; ++d)
    threads.emplace_back([&, d] {
      for (int r = 0; r < kRuns; ++r)
        RunProgramIn(drives[d]->root(), drives[d]->root(), VORLSET_PATH, {r % 2 ? "005" : "003"},
                     {"VORLANE_HISTORY=" + history});
    });
  for (std::thread& thread : threads) thread.join();
  ExpectEveryRecordWhole(history);
  EXPECT_EQ(history::Store(history).runs().records.size(), std::size_t(kDrives * kRuns));
  for (int d = 0; d < kDrives; ++d) {
    RunResult listed = RunProgramIn(drives[d]->root(), drives[d]->root(), VORLSET_PATH,
                                    {"--history"}, {"VORLANE_HISTORY=" + history});
    EXPECT_EQ(RunLines(listed.output).size(), std::size_t(kRuns)) << listed.output;
    RunResult undone = RunProgramIn(drives[d]->root(), drives[d]->root(), VORLSET_PATH,
                                    {"--undo", "1"}, {"VORLANE_HISTORY=" + history});
    EXPECT_EQ(undone.status, 0) << undone.error;
    EXPECT_EQ(drives[d]->read("CONFIG.SYS"), "FILES=" + std::to_string(d) + "\r\n");
  }
}

// A live file that the drive finds but cannot read at the run's start is not claimed: the run
// says so and goes on, and the record names the files it could keep.
TEST(History, AFileThatCannotBeReadAtTheStartIsNotKept) {
  TemporaryDrive drive;
  ASSERT_EQ(mkfifo(drive.path("CONFIG.SYS").c_str(), 0644), 0);  // there, but no file to read
  drive.write("AUTOEXEC.BAT", "REM one\r\n");
  drive.write("bootcfg.003", "FILES=3\r\n");
  drive.write("bootexec.003", "REM three\r\n");
  std::string interpreter = drive.path("nothing.sh");
  std::ofstream(interpreter) << "#!/bin/sh\n";
  fs::permissions(interpreter, fs::perms::owner_all);
  std::string history = drive.path("history");
  RunResult run = RunProgramIn(drive.root(), drive.root(), VORLSET_PATH, {"003"},
                               {"COMSPEC=" + interpreter, "VORLANE_HISTORY=" + history});
  EXPECT_NE(run.error.find("C:\\CONFIG.SYS could not be read, so the history does not have it"),
            std::string::npos)
      << run.error;
  std::vector<history::RunRecord> runs = history::Store(history).runs().records;
  ASSERT_EQ(runs.size(), 1u) << run.error;
  std::set<std::string> kept;
  for (const history::FileState& file : runs[0].before) kept.insert(file.path);
  EXPECT_EQ(kept.count("CONFIG.SYS"), 0u);
  EXPECT_EQ(kept.count("AUTOEXEC.BAT"), 1u);
}

// A live file that cannot be read when the run ends is recorded as it was, never as gone: an
// undo leaves what it became alone instead of removing it.
TEST(History, AFileThatCannotBeReadAtTheEndIsNotRecordedAsGone) {
  TemporaryDrive drive;
  drive.write("CONFIG.SYS", "FILES=1\r\n");
  drive.write("AUTOEXEC.BAT", "REM one\r\n");
  drive.write("bootcfg.003", "FILES=3\r\n");
  drive.write("bootexec.003", "REM three\r\n");
  // Each command leaves a folder where CONFIG.SYS was: there, and no file to read.
  std::string interpreter = drive.path("folder.sh");
  std::ofstream(interpreter) << "#!/bin/sh\nrm -f '" << drive.path("CONFIG.SYS") << "'\nmkdir -p '"
                             << drive.path("CONFIG.SYS") << "'\n";
  fs::permissions(interpreter, fs::perms::owner_all);
  std::string history = drive.path("history");
  RunResult run = RunProgramIn(drive.root(), drive.root(), VORLSET_PATH, {"003"},
                               {"COMSPEC=" + interpreter, "VORLANE_HISTORY=" + history});
  std::vector<history::RunRecord> runs = history::Store(history).runs().records;
  ASSERT_EQ(runs.size(), 1u) << run.error;
  ASSERT_TRUE(runs[0].ended) << run.error;
  bool seen = false;
  for (std::size_t i = 0; i < runs[0].after.size(); ++i) {
    if (runs[0].after[i].path != "CONFIG.SYS") continue;
    seen = true;
    EXPECT_FALSE(runs[0].after[i].digest.empty()) << "recorded as not there";
    EXPECT_EQ(runs[0].after[i].digest, runs[0].before[i].digest);
  }
  EXPECT_TRUE(seen);
}
