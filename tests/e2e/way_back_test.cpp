// The way back: --undo walks back one run at a time and --redo forward, runs keep their
// numbers, --show and --forget, and what the way back refuses (bad input, a history that
// can't be trusted, a restore that would bring back an older state).

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "e2e/drive_machine.h"
#include "history/history_store.h"
#include "options/restore_journal.h"

namespace fs = std::filesystem;

namespace {

const std::vector<std::string> kEveryFile = {
    "CONFIG.SYS",         "AUTOEXEC.BAT",        "CONFIG.00X",          "AUTOEXEC.00X",
    "WINDOWS/WIN.INI",    "WINDOWS/SYSTEM.INI",  "WINDOWS/PROGMAN.INI", "WINDOWS/WIN.00X",
    "WINDOWS/SYSTEM.00X", "WINDOWS/PROGMAN.00X", "CFG/BOOTCFG.004",     "CFG/BOOTEXEC.004"};

using Files = std::map<std::string, std::optional<std::string>>;

Files EveryFile(const Machine& machine) {
  Files now;
  for (const std::string& name : kEveryFile) now[name] = machine.read(name);
  return now;
}

void WriteWindows(const Machine& machine) {
  machine.write("WINDOWS/WIN.INI", "old win\r\n");
  machine.write("WINDOWS/SYSTEM.INI", "old system\r\n");
  machine.write("WINDOWS/PROGMAN.INI", "old progman\r\n");
  machine.write("WINDOWS/TAZMIR.INI", "[System]\r\nWorkingDir=C:\\CFG\r\n");
  for (const char* kind : {"winini", "sysini", "progini"})
    machine.write("CFG/" + std::string(kind) + ".005", std::string(kind) + " 005\r\n");
}

[[maybe_unused]] std::size_t RecordCount(const std::string& history) {
  return history::Store(history).runs().records.size();
}

// The line of run `number` in --history's output.
std::string LineOfRun(const std::string& listing, std::size_t number) {
  std::string wanted = std::to_string(number);
  wanted = std::string(3 - wanted.size(), ' ') + wanted;
  for (const std::string& line : RunLines(listing))
    if (line.substr(0, 3) == wanted) return line;
  return "(no run " + std::to_string(number) + ")";
}

// Runs that change different sets of files: two switches, a --save, a Windows switch. Each
// --undo goes back one run, --redo forward; --undo N back to before run N at once; a new change
// ends what can be redone; the marks of --history say which run is undone and which is live.
void WalksBackAndForth(const Machine& machine) {
  std::string history = TestHistoryFolder() + "/walk-" + std::to_string(getpid()) +
                        (machine.checkProblems().empty() ? "" : "x");
  machine.write("CONFIG.SYS", "FILES=1\r\n");
  machine.write("AUTOEXEC.BAT", "@ECHO OFF\r\n");
  WriteConfigurations(machine);
  WriteWindows(machine);
  const std::vector<std::vector<std::string>> runs = {
      {"003"}, {"--save", "004"}, {"005"}, {"c:\\windows", "005"}};
  std::vector<Files> states{EveryFile(machine)};
  for (const auto& arguments : runs) {
    RunResult run = machine.run("CFG", arguments, history);
    ASSERT_EQ(run.status, 0) << arguments[0] << run.output << run.error;
    states.push_back(EveryFile(machine));
    ASSERT_NE(states.back(), states[states.size() - 2]) << arguments[0];
  }

  for (std::size_t back = runs.size(); back-- > 0;) {  // each undo one run further back
    SCOPED_TRACE("undo to before run " + std::to_string(back + 1));
    RunResult undone = machine.run("CFG", {"--undo"}, history);
    EXPECT_EQ(undone.status, 0) << undone.output << undone.error;
    EXPECT_EQ(undone.error, "");
    EXPECT_EQ(EveryFile(machine), states[back]);
  }
  RunResult nothing = machine.run("CFG", {"--undo"}, history);
  EXPECT_EQ(nothing.status, 1);
  EXPECT_NE(nothing.error.find("every recorded run of this drive is undone"), std::string::npos)
      << nothing.error;
  for (std::size_t forward = 1; forward <= runs.size(); ++forward) {  // and forward again
    SCOPED_TRACE("redo run " + std::to_string(forward));
    EXPECT_EQ(machine.run("CFG", {"--redo"}, history).status, 0);
    EXPECT_EQ(EveryFile(machine), states[forward]);
  }
  EXPECT_EQ(machine.run("CFG", {"--redo"}, history).status, 1);  // nothing left to redo

  // Back to before run 2 at once; runs 1 to 4 keep their numbers, 2 to 4 are marked undone,
  // the undo is the live result.
  ASSERT_EQ(machine.run("CFG", {"--undo", "2"}, history).status, 0);
  EXPECT_EQ(EveryFile(machine), states[1]);
  std::string listing = machine.run("CFG", {"--history", "c:\\windows"}, history).output;
  std::size_t newest = 4 + 2 * runs.size() + 1;
  EXPECT_NE(LineOfRun(listing, newest).find(" * "), std::string::npos) << listing;
  EXPECT_NE(LineOfRun(listing, newest).find("vorlset --undo 2"), std::string::npos) << listing;
  EXPECT_NE(LineOfRun(listing, 1).find("vorlset 003"), std::string::npos) << listing;
  EXPECT_EQ(LineOfRun(listing, 1).find("undone"), std::string::npos) << listing;
  for (std::size_t n = 2; n <= 4; ++n)
    EXPECT_NE(LineOfRun(listing, n).find("(undone by run " + std::to_string(newest) + ")"),
              std::string::npos)
        << listing;
  EXPECT_EQ(std::count(listing.begin(), listing.end(), '*'), 2) << listing;  // mark and key

  // A change after an undo ends what can be redone.
  ASSERT_EQ(machine.run("CFG", {"005"}, history).status, 0);
  RunResult ended = machine.run("CFG", {"--redo"}, history);
  EXPECT_EQ(ended.status, 1);
  EXPECT_NE(ended.error.find("nothing to redo"), std::string::npos) << ended.error;
  EXPECT_EQ(machine.checkProblems(), "");
}

}  // namespace

TEST(WayBack, UndoWalksBackAndRedoForwardOverRunsOfDifferentFilesOnAFolder) {
  WalksBackAndForth(FolderMachine());
}

TEST(WayBack, UndoWalksBackAndRedoForwardOverRunsOfDifferentFilesOnAnImage) {
  WalksBackAndForth(ImageMachine());
}
