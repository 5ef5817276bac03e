// The way back: --undo walks back one run at a time and --redo forward, runs keep their
// numbers, --show and --forget, and what the way back refuses (bad input, a history that
// can't be trusted, a restore that would bring back an older state).

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "e2e/drive_machine.h"
#include "history/history_store.h"
#include "history/run_begin.h"
#include "options/restore_journal.h"
#include "platform/run_context.h"
#include "support/null_ended.h"

namespace fs = std::filesystem;

namespace {

const std::vector<std::string> kEveryFile = {
    "CONFIG.SYS",         "AUTOEXEC.BAT",        "CONFIG.00X",          "AUTOEXEC.00X",
    "WINDOWS/WIN.INI",    "WINDOWS/SYSTEM.INI",  "WINDOWS/PROGMAN.INI", "WINDOWS/WIN.00X",
    "WINDOWS/SYSTEM.00X", "WINDOWS/PROGMAN.00X", "CFG/BOOTCFG.004",     "CFG/BOOTEXEC.004"};

using Files = std::map<std::string, std::optional<std::string>>;

// A missing file is kept as nullopt, not as empty text, so comparing two results also shows a file
// that an undo should have removed or brought back.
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
  // These texts differ from the "old ..." ones above; a Windows switch to 005 that changed nothing
  // would fail the walk's check that each run changes some file.
  for (const char* kind : {"winini", "sysini", "progini"})
    machine.write("CFG/" + std::string(kind) + ".005", std::string(kind) + " 005\r\n");
}

// The line of run `number` in --history's output.
std::string LineOfRun(const std::string& listing, std::size_t number) {
  // The listing right-aligns run numbers in three columns, so 13 is looked for as " 13" and 1 as "
  // 1". The padding needs a number of at most three digits.
  std::string wanted = std::to_string(number);
  wanted = std::string(3 - wanted.size(), ' ') + wanted;
  for (const std::string& line : RunLines(listing))
    if (line.substr(0, 3) == wanted) return line;
  // This text holds none of the words the callers search for, so a missing run fails their
  // positive checks, and the message says which run it was.
  return "(no run " + std::to_string(number) + ")";
}

// Runs that change different sets of files: two switches, a --save, a Windows switch. Each
// --undo goes back one run, --redo forward; --undo N back to before run N at once; a new change
// ends what can be redone; the marks of --history say which run is undone and which is live.
void WalksBackAndForth(const Machine& machine) {
  // The process id keeps a later test process out of this one's history; the numbers checked below
  // count from run 1.
  std::string history = TestHistoryFolder() + "/walk-" + std::to_string(getpid()) +
                        (machine.checkProblems().empty() ? "" : "x");
  machine.write("CONFIG.SYS", "FILES=1\r\n");
  machine.write("AUTOEXEC.BAT", "@ECHO OFF\r\n");
  WriteConfigurations(machine);
  WriteWindows(machine);
  const std::vector<std::vector<std::string>> runs = {
      {"003"}, {"--save", "004"}, {"005"}, {"c:\\windows", "005"}};
  // states[0] is the drive before any run and states[k] the drive after run k, so undoing run k
  // must give states[k - 1] and redoing it states[k].
  std::vector<Files> states{EveryFile(machine)};
  for (const auto& arguments : runs) {
    RunResult run = machine.run("CFG", arguments, history);
    ASSERT_EQ(run.status, 0) << arguments[0] << run.output << run.error;
    states.push_back(EveryFile(machine));
    // Two equal neighbours would let an undo or redo that did nothing pass the comparisons below.
    ASSERT_NE(states.back(), states[states.size() - 2]) << arguments[0];
  }

  // The decrement sits in the condition because the index is unsigned: with four runs, back takes
  // 3, 2, 1 and 0 and the loop ends without passing below zero in its body.
  for (std::size_t back = runs.size(); back-- > 0;) {  // each undo one run further back
    SCOPED_TRACE("undo to before run " + std::to_string(back + 1));
    RunResult undone = machine.run("CFG", {"--undo"}, history);
    EXPECT_EQ(undone.status, 0) << undone.output << undone.error;
    EXPECT_EQ(undone.error, "");
    EXPECT_EQ(EveryFile(machine), states[back]);
  }
  // A fifth undo after four runs has nothing left. It must be refused and take no run number, or
  // the count of runs further down would be off by one.
  RunResult nothing = machine.run("CFG", {"--undo"}, history);
  EXPECT_EQ(nothing.status, 1);
  EXPECT_NE(nothing.error.find("every recorded run of this drive is undone"), std::string::npos)
      << nothing.error;
  // Redo replays the undone runs oldest first: the first one leads from states[0] to states[1],
  // the last to states[4].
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
  // Undos and redos are numbered as runs too: 4 changes, 4 undos, 4 redos and this undo make 13.
  // The refused --undo and --redo in between are not counted.
  std::size_t newest = 4 + 2 * runs.size() + 1;
  EXPECT_NE(LineOfRun(listing, newest).find(" * "), std::string::npos) << listing;
  EXPECT_NE(LineOfRun(listing, newest).find("vorlset --undo 2"), std::string::npos) << listing;
  EXPECT_NE(LineOfRun(listing, 1).find("vorlset 003"), std::string::npos) << listing;
  EXPECT_EQ(LineOfRun(listing, 1).find("undone"), std::string::npos) << listing;
  // Runs 2 to 4 were undone once before and then redone; the listing must name run 13, the undo
  // that holds now, not the earlier ones.
  for (std::size_t n = 2; n <= 4; ++n)
    EXPECT_NE(LineOfRun(listing, n).find("(undone by run " + std::to_string(newest) + ")"),
              std::string::npos)
        << listing;
  EXPECT_EQ(std::count(listing.begin(), listing.end(), '*'), 2) << listing;  // mark and key

  // A change after an undo ends what can be redone.
  ASSERT_EQ(machine.run("CFG", {"005"}, history).status, 0);
  // The switch to 005 started from the state after run 1. Redoing run 2 on top of it would
  // overwrite that newer change, so the redo is refused.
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

namespace {

// A drive C: with two configurations, switched to 003 and then to 005, and its own history.
class WayBackTest : public ::testing::Test {
 protected:
  // Lays out the files but runs nothing: the two switches wait for SwitchTwice, so a test can also
  // start from an empty history. Naming the folder after the running test keeps the run numbers of
  // one test out of another.
  void SetUp() override {
    history =
        TestHistoryFolder() + "/" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    drive.write("CONFIG.SYS", "FILES=1\r\n");
    drive.write("AUTOEXEC.BAT", "@ECHO OFF\r\n");
    WriteConfigurations(drive);
  }
  // Starts the program in CFG with this test's own history. Tests that need another folder,
  // another history or a shell around the program call RunProgramIn themselves.
  RunResult Run(const std::vector<std::string>& arguments) const {
    return RunProgramIn(drive.path("CFG"), drive.root(), VORLSET_PATH, arguments,
                        {"VORLANE_HISTORY=" + history});
  }
  // Run 1 takes CONFIG.SYS from FILES=1 to FILES=003, run 2 on to FILES=005. A failed ASSERT here
  // leaves this helper but not the calling test, which goes on.
  void SwitchTwice() const {
    ASSERT_EQ(Run({"003"}).status, 0);
    ASSERT_EQ(Run({"005"}).status, 0);
  }
  // Needs at least one recorded run, since directory_iterator throws when the runs folder does not
  // exist.
  std::vector<std::string> RecordFiles(const std::string& ending) const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(history + "/runs"))
      if (entry.path().extension() == ending) names.push_back(entry.path().string());
    // A directory is listed in no fixed order. Callers take the last name as the newest record and
    // count from the front for older ones, so they rely on names that sort by age.
    std::sort(names.begin(), names.end());
    return names;
  }
  std::size_t Contents() const {
    return std::distance(fs::directory_iterator(history + "/contents"), fs::directory_iterator());
  }
  TemporaryDrive drive;
  std::string history;
};

}  // namespace

// Status 2 stands for a call that makes no sense, 1 for a sensible one that could not be done or
// found nothing to do. Run 3 does not exist after two switches, and asking for it counts as bad
// input.
TEST_F(WayBackTest, BadInputEndsWithTheUsageStatusBeforeAnythingIsReadOrWritten) {
  SwitchTwice();
  struct Case {
    std::vector<std::string> arguments;
    std::string error;
  };
  // How a word is read depends on its place: a lone "3x" after --undo is taken as a directory, but
  // "1x" followed by a directory has to be the number. The twenty nines exceed what 64 bits hold
  // (about 1.8e19), so they must be refused as too high, not wrap round to some valid run.
  const std::vector<Case> cases = {
      {{"--undo", "3x"}, "'3x' names no existing directory"},
      {{"--undo", "abc"}, "'abc' names no existing directory"},
      {{"--undo", "0"}, "'0' is no run number"},
      {{"--undo", "3"}, "there is no run 3: the newest run of this drive is run 2"},
      {{"--undo", "99999999999999999999"}, "there is no run that high"},
      {{"--undo", "1x", "c:\\cfg"}, "'1x' is no run number"},
      {{"--undo", "1", "c:\\nowhere"}, "'c:\\nowhere' names no existing directory"},
      {{"--undo", "1", "c:\\cfg", "x"}, "usage: vorlset --undo [N] [DIR] [--dry-run]"},
      {{"--redo", "c:\\nowhere", "--dry-run"}, "'c:\\nowhere' names no existing directory"},
      {{"--history", "5"}, "'5' names no existing directory"},
      {{"--show"}, "usage: vorlset --show N [DIR]"},
      {{"--show", "-1"}, "unknown option '-1'"},
      {{"--show", "3"}, "there is no run 3"},
      {{"--forget", "0"}, "'0' is no run number"},
      {{"--forget", "1", "c:\\autoexec.bat"}, "names no existing directory"},
      {{"--undo", ""}, "argument 2 is empty (an unset shell variable?)"},
      {{"", "003"}, "argument 1 is empty"},
      {{"005", ""}, "argument 2 is empty"},
      {{"--dry-run", "--undo"}, "the option '--undo' must be the first word"},
  };
  // Taken once, after the two switches, and compared after each case, so a refused call that wrote
  // something is caught at the case that did it.
  auto files = drive.files();
  auto records = RecordFiles(".run");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments[0] + " " + c.arguments.back());
    RunResult run = Run(c.arguments);
    EXPECT_EQ(run.status, 2) << run.output << run.error;
    EXPECT_NE(run.error.find(c.error), std::string::npos) << run.error;
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(drive.files(), files);
    EXPECT_EQ(RecordFiles(".run"), records);
  }
}

TEST_F(WayBackTest, AKeptContentThatNoLongerMatchesItsDigestIsRefusedAndNamed) {
  ASSERT_EQ(Run({"003"}).status, 0);
  std::string before = drive.read("CONFIG.SYS");
  std::string digest;
  // Opens the history in this process, beside the program that wrote it, to learn under which
  // digest the old CONFIG.SYS is kept.
  history::RunList runs = history::Store(history).runs();
  for (const history::FileState& file : runs.records.at(0).before)
    if (file.path == "CONFIG.SYS") digest = file.digest;
  // With no digest found, the path built below would name the contents folder itself instead of a
  // file in it.
  ASSERT_FALSE(digest.empty());
  // The stream is a temporary, so it is closed at the end of the statement and the program started
  // below reads the changed bytes.
  std::ofstream(history + "/contents/" + digest, std::ios::binary | std::ios::trunc)
      << "DEVICE=EDITED.SYS\r\n";  // a damaged or edited history
  for (const char* dryRun : {"--dry-run", ""}) {
    std::vector<std::string> arguments{"--undo"};
    // The empty string stands for the real undo and must not be passed on: an empty argument is
    // bad input and would end with status 2. The dry run has to report the same refusal as the
    // real one.
    if (*dryRun) arguments.push_back(dryRun);
    RunResult undone = Run(arguments);
    EXPECT_EQ(undone.status, 1);
    EXPECT_NE(undone.output.find("left alone: C:\\CONFIG.SYS: what it was before run 1 cannot be "
                                 "put back: its kept content " +
                                 history + "/contents/" + digest + " no longer matches its digest"),
              std::string::npos)
        << undone.output;
    // The file keeps what run 1 gave it; the changed content must not reach the drive.
    EXPECT_EQ(drive.read("CONFIG.SYS"), before);
  }
}

TEST_F(WayBackTest, AnUnreadableRecordIsNamedAndTheWayBackStopsBeforeIt) {
  SwitchTwice();
  std::string newest = RecordFiles(".run").back();
  {
    // The whole record is read before the output stream is opened, because opening with trunc
    // empties the file. Half of it is then written back, as if the writing had broken off.
    std::ifstream in(newest, std::ios::binary);
    std::string record((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::ofstream(newest, std::ios::binary | std::ios::trunc)
        << record.substr(0, record.size() / 2);
  }
  auto files = drive.files();
  std::string named = "the history's record " + newest + " cannot be read";
  // Listing still works with status 0, naming the bad record on the error stream; the commands
  // below, which act on or show a single run, stop.
  RunResult listed = Run({"--history"});
  EXPECT_EQ(listed.status, 0);
  EXPECT_NE(listed.error.find(named), std::string::npos) << listed.error;
  // Run 1 itself is readable, yet even --undo 1 and --show 1 are refused, because the unreadable
  // record is newer than it.
  for (const std::vector<std::string>& arguments :
       std::vector<std::vector<std::string>>{{"--undo"}, {"--undo", "1"}, {"--show", "1"}}) {
    SCOPED_TRACE(arguments.back());
    RunResult run = Run(arguments);
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.error.find(named), std::string::npos) << run.error;
    EXPECT_NE(run.error.find(", newer than run 1, cannot be read"), std::string::npos) << run.error;
    EXPECT_EQ(drive.files(), files);
  }
  // Which contents it names is not known (this one, maybe): nothing is removed.
  std::ofstream(history + "/contents/" + std::string(64, 'b')) << "named by no readable record";
  // The count includes the file of 64 b's just planted, which no readable record names and which a
  // clean-up would otherwise remove first.
  std::size_t contents = Contents();
  RunResult forget = Run({"--forget", "1"});
  EXPECT_EQ(forget.status, 1);
  EXPECT_NE(forget.error.find(named), std::string::npos) << forget.error;
  EXPECT_NE(forget.error.find("nothing was forgotten"), std::string::npos) << forget.error;
  EXPECT_EQ(Contents(), contents);
}

TEST_F(WayBackTest, ShowGivesOneRunsChangesAndDryRunSaysWhetherAnythingWouldChange) {
  SwitchTwice();
  RunResult shown = Run({"--show", "1"});
  EXPECT_EQ(shown.status, 0) << shown.error;
  EXPECT_NE(shown.output.find("Run 1: vorlset 003\n"), std::string::npos) << shown.output;
  // One line replaced by one line gives the hunk header @@ -1 +1 @@; the carriage returns of the
  // DOS line ends stay in the diff.
  EXPECT_NE(shown.output.find("--- C:\\CONFIG.SYS before run 1\n+++ C:\\CONFIG.SYS after run 1\n"
                              "@@ -1 +1 @@\n-FILES=1\r\n+FILES=003\r\n"),
            std::string::npos)
      << shown.output;
  EXPECT_NE(shown.output.find("+++ C:\\CONFIG.00X after run 1\n"), std::string::npos);

  auto files = drive.files();
  // With --dry-run the status is the answer: 1 when something would change, 0 when nothing would.
  // Here the undo would take CONFIG.SYS from 005 back to 003.
  RunResult would = Run({"--undo", "--dry-run"});
  EXPECT_EQ(would.status, 1);
  EXPECT_NE(would.output.find("would put back C:\\CONFIG.SYS as it was before run 2\n"),
            std::string::npos)
      << would.output;
  EXPECT_NE(would.output.find("-FILES=005\r\n+FILES=003\r\n"), std::string::npos);
  EXPECT_EQ(drive.files(), files);  // nothing written, and no run recorded
  EXPECT_EQ(RecordFiles(".run").size(), 2u);

  ASSERT_EQ(Run({"--undo"}).status, 0);
  EXPECT_EQ(Run({"--redo", "--dry-run"}).status, 1);
  // The snapshot in files dates from after run 2, which is the state the redo leads to. With these
  // four files written back the redo has no work left, and its dry run must turn from 1 to 0.
  drive.write("CONFIG.SYS", files["CONFIG.SYS"]);  // the redo's work done by hand
  drive.write("AUTOEXEC.BAT", files["AUTOEXEC.BAT"]);
  drive.write("CONFIG.00X", files["CONFIG.00X"]);
  drive.write("AUTOEXEC.00X", files["AUTOEXEC.00X"]);
  RunResult nothing = Run({"--redo", "--dry-run"});
  EXPECT_EQ(nothing.status, 0) << nothing.output;
  EXPECT_NE(nothing.output.find("Nothing would change"), std::string::npos);
}

TEST_F(WayBackTest, ForgetKeepsTheNewestRunsAndTheirNumbersAndFreesTheRest) {
  SwitchTwice();
  ASSERT_EQ(Run({"003"}).status, 0);
  std::size_t kept = Contents();
  // The argument is how many runs to keep, not which run to forget: of three runs the newest stays
  // and two go.
  RunResult forgot = Run({"--forget", "1"});
  EXPECT_EQ(forgot.status, 0) << forgot.error;
  EXPECT_NE(forgot.output.find("Forgot 2 runs of this drive, kept the newest 1; freed "),
            std::string::npos)
      << forgot.output;
  EXPECT_LT(Contents(), kept);
  std::vector<std::string> runs = RunLines(Run({"--history"}).output);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].substr(0, 3), "  3");  // never renumbered
  // Run 1 is forgotten, so there is nothing to go back to; the refusal takes no run number, which
  // the last check of this test depends on.
  EXPECT_EQ(Run({"--undo", "1"}).status, 1);
  ASSERT_EQ(Run({"--undo"}).status, 0);  // what run 3 found is still kept
  // Run 3 went from 005 to 003, so its undo brings 005 back, down to the DOS end-of-file byte 0x1A
  // at the end.
  EXPECT_EQ(drive.read("CONFIG.SYS"), "FILES=005\r\n\x1a");
  // The listing starts with the newest run. The undo is run 4 although fewer runs remain: numbers
  // go on from the highest one given.
  EXPECT_EQ(RunLines(Run({"--history"}).output)[0].substr(0, 3), "  4");
}

// Whether some process waits for the flock on the file with inode `inode`.
bool SomeoneWaitsForTheHold(ino_t inode) {
  // Linux lists a waiting request with "->" under the lock it waits for, and the file as
  // major:minor:inode followed by a space.
  std::ifstream locks("/proc/locks");
  // The colon and the space hold the number in on both sides, so inode 12 does not match a line
  // about inode 112.
  std::string suffix = ":" + std::to_string(inode) + " ";
  for (std::string line; std::getline(locks, line);)
    if (line.find("-> FLOCK") != std::string::npos && line.find(suffix) != std::string::npos)
      return true;
  return false;
}

// A run under way has kept a content and not yet written the record that names it: --forget
// waits for it, and the content stays.
TEST_F(WayBackTest, ForgetNeverRemovesAContentThatARunUnderWayKept) {
  SwitchTwice();
  const std::string kept = std::string(64, 'a');
  std::ofstream(history + "/contents/" + kept) << "kept by a run under way";
  // O_CLOEXEC matters: a child that inherited this descriptor would share its lock, which would
  // then outlast the close below, and --forget would wait for itself.
  int hold = open((history + "/hold").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(hold, 0);
  // A shared lock holds up exclusive requests but not other shared ones, so the loop below sees a
  // waiter just when --forget asks for the hold exclusively.
  ASSERT_EQ(flock(hold, LOCK_SH), 0);  // as the run holds it until its record is written
  struct stat info {};
  ASSERT_EQ(fstat(hold, &info), 0);

  // The child is spawned by hand because the test has to act while it is still waiting. argv takes
  // writable char pointers, so the words live in strings of their own.
  std::string program = VORLSET_PATH, option = "--forget", count = "1";
  char* argv[] = {program.data(), option.data(), count.data(), nullptr};
  std::vector<std::string> entries = {"VORLANE_DRIVE_C=" + drive.root(),
                                      "VORLANE_HISTORY=" + history};
  std::vector<char*> envp = NullEnded(entries);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addchdir_np(&actions, drive.path("CFG").c_str());
  pid_t child = -1;
  ASSERT_EQ(posix_spawn(&child, program.c_str(), &actions, nullptr, argv, envp.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  // Until --forget waits for the hold, or ends without waiting (the fault this guards).
  int status = 0;
  bool ended = false;
  // Polls instead of sleeping for a fixed time, so the record is written neither too early to
  // prove anything nor after a guess. WNOHANG returns 0 while the child runs; once it has ended,
  // its status is collected here.
  while (!SomeoneWaitsForTheHold(info.st_ino)) {
    if (waitpid(child, &status, WNOHANG) == child) {
      ended = true;
      break;
    }
    std::this_thread::yield();
  }

  history::RunRecord record;  // the run's record, naming what it kept
  record.id = history::NewRunId(record.time);
  record.commandLine = "vorlset 003";
  // The first field names the drive the way the program does, as "folder " and its root, so
  // --forget counts this record among the drive's runs.
  record.before.push_back({"folder " + drive.root(), "CONFIG.SYS", "C:\\CONFIG.SYS", kept});
  std::string problem;
  history::Store store(history);
  // The result is checked further down: an ASSERT that failed here would leave the test with the
  // hold still open and the child not waited for.
  bool written = history::RunBegin(store).write(record, problem);
  // Closing the descriptor gives up the lock and lets --forget go on. It must come after the
  // write: in the other order --forget could look while no record named the content yet.
  close(hold);
  // A child already collected in the loop cannot be waited for again; a second waitpid would fail.
  if (!ended) {
    ASSERT_EQ(waitpid(child, &status, 0), child);
  }
  ASSERT_TRUE(written) << problem;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  // --forget 1 keeps the newest run, which is the one just written, so its content is still named.
  // That holds if --forget reads the records after it gets the hold, not before.
  EXPECT_TRUE(fs::exists(history + "/contents/" + kept));
}

TEST_F(WayBackTest, ARunCutShortIsSaidAndNeverTheLiveResult) {
  // The second 003 changes only the backups; killed before its end was recorded, what it left is
  // what the next run found, not what a later one did.
  for (const char* level : {"003", "003", "005", "003"}) ASSERT_EQ(Run({level}).status, 0);
  // Each run that reaches its end leaves an .end file. Sorted by age, index 1 belongs to run 2 and
  // index 3 to run 4; removing them makes those runs look killed.
  std::vector<std::string> ends = RecordFiles(".end");
  ASSERT_EQ(ends.size(), 4u);
  fs::remove(ends[1]);
  fs::remove(ends[3]);
  std::string listing = Run({"--history"}).output;
  // The listing runs from newest to oldest, so runs[0] is run 4 and runs[2] is run 2.
  std::vector<std::string> runs = RunLines(listing);
  ASSERT_EQ(runs.size(), 4u) << listing;
  EXPECT_NE(runs[0].find("vorlset 003  (cut short)"), std::string::npos) << listing;
  // Columns 0 to 2 hold the number and column 4 the mark, which would be '*' for the live result.
  EXPECT_EQ(runs[0][4], ' ') << listing;  // never the live result, though the files are its
  EXPECT_EQ(listing.find("* the live files"), std::string::npos) << listing;
  EXPECT_NE(runs[2].find("vorlset 003  (cut short)"), std::string::npos) << listing;
  // Run 2 switched from 003 to 003: the live files stayed the same, while their backups went from
  // the first state to 003. Run 3's changes must not be listed as its own.
  EXPECT_NE(listing.find(runs[2] + "\n       changed C:\\CONFIG.00X, C:\\AUTOEXEC.00X\n"),
            std::string::npos)
      << listing;
}

TEST_F(WayBackTest, ADriveWithoutRunsNamesTheDrivesWhoseRunsTheHistoryHolds) {
  SwitchTwice();
  // A drive is known by its folder, so a second folder counts as another drive even though it uses
  // the same history.
  TemporaryDrive moved;
  RunResult listed = RunProgramIn(moved.root(), moved.root(), VORLSET_PATH, {"--history"},
                                  {"VORLANE_HISTORY=" + history});
  EXPECT_EQ(listed.status, 0);
  EXPECT_NE(
      listed.output.find("No run that changed files on this drive (folder " + moved.root() + ")"),
      std::string::npos)
      << listed.output;
  EXPECT_NE(listed.output.find("It holds runs of folder " + drive.root() +
                               ": was the drive's folder "
                               "moved or renamed?"),
            std::string::npos)
      << listed.output;
}

TEST_F(WayBackTest, AFileSizeLimitIsSaidAndLeavesNoTemporary) {
  drive.write("CONFIG.SYS", std::string(64 * 1024, 'x'));
  auto files = drive.files();
  // The limit is 20 KiB with blocks of 512 bytes and 40 KiB with blocks of 1024, below the 64 KiB
  // of CONFIG.SYS either way. The shell takes the program's path as $0 and 003 as $@, and exec
  // keeps the limit in force for the program.
  RunResult run = RunProgramIn(drive.path("CFG"), drive.root(), "/bin/sh",
                               {"-c", "ulimit -f 40 && exec \"$0\" \"$@\"", VORLSET_PATH, "003"},
                               {"VORLANE_HISTORY=" + history});
  EXPECT_EQ(run.status, 1) << run.error;
  EXPECT_NE(run.error.find("the history cannot be written in " + history), std::string::npos)
      << run.error;
  // This is the system's text for EFBIG. Passing the limit also raises SIGXFSZ, which by default
  // kills the process, so the program has to survive the signal to report the error.
  EXPECT_NE(run.error.find(": File too large)"), std::string::npos) << run.error;
  EXPECT_TRUE(fs::is_empty(history + "/tmp"));
  // When the old contents cannot be kept, the switch itself must not happen either, or it could
  // not be undone.
  EXPECT_EQ(drive.files(), files);
}

namespace {

// vorlset 005; CONFIG.SYS deleted; vorlset 003 (whose backup of the missing CONFIG.SYS leaves
// the older CONFIG.00X); vorlset --restore must not bring back that older state: it swaps
// nothing, says so, and --undo goes back to before the last switch.
void RestoresNoOlderState(const Machine& machine, const std::string& history) {
  machine.write("CONFIG.SYS", "FILES=1\r\n");
  machine.write("AUTOEXEC.BAT", "@ECHO OFF\r\n");
  WriteConfigurations(machine);
  ASSERT_EQ(machine.run("CFG", {"005"}, history).status, 0);
  // CONFIG.00X now holds FILES=1, the file that the first switch replaced.
  Machine::State afterFirst = machine.state();
  machine.remove("CONFIG.SYS");
  ASSERT_EQ(machine.read("CONFIG.SYS"), std::nullopt);
  machine.run("CFG", {"003"}, history);  // its backup of CONFIG.SYS finds no file
  Machine::State switched = machine.state();
  // The case rests on this: the backup still holds FILES=1 from before run 1, though the last
  // switch was run 2.
  ASSERT_EQ(switched["CONFIG.00X"], afterFirst["CONFIG.00X"]);  // the older one stayed

  RunResult restored = machine.run("CFG", {"--restore"}, history);
  if (history == "off") {  // as without a history: the pairs swap, the older state comes back
    EXPECT_NE(restored.output.find("swapped C:\\CONFIG.SYS and C:\\CONFIG.00X"), std::string::npos)
        << restored.output;
    // With no record of what run 2 backed up, the program cannot tell that the backup is older, so
    // FILES=1 comes back.
    EXPECT_EQ(machine.read("CONFIG.SYS"), switched["CONFIG.00X"]);
    return;
  }
  EXPECT_EQ(restored.status, 1);
  EXPECT_EQ(restored.output, "");
  EXPECT_NE(restored.error.find("C:\\CONFIG.00X is not what the last switch (run 2) backed up: "
                                "C:\\CONFIG.SYS was missing then"),
            std::string::npos)
      << restored.error;
  EXPECT_NE(restored.error.find("vorlset --undo goes back to before the last switch"),
            std::string::npos);
  // AUTOEXEC.BAT has a proper backup from run 2, yet it is not swapped either: one unsuitable pair
  // stops the whole restore, so the two files never end up from different configurations.
  EXPECT_EQ(machine.state(), switched);

  ASSERT_EQ(machine.run("CFG", {"--undo"}, history).status, 0);
  EXPECT_EQ(machine.read("CONFIG.SYS"), std::nullopt);  // as it was before the last switch
  EXPECT_EQ(machine.read("AUTOEXEC.BAT"), afterFirst["AUTOEXEC.BAT"]);
  EXPECT_EQ(machine.checkProblems(), "");
}

}  // namespace

TEST(WayBack, ARestoreNeverBringsBackAnOlderStateOnAFolder) {
  RestoresNoOlderState(FolderMachine(), TestHistoryFolder() + "/older-folder");
}

TEST(WayBack, ARestoreNeverBringsBackAnOlderStateOnAnImage) {
  RestoresNoOlderState(ImageMachine(), TestHistoryFolder() + "/older-image");
}

// The word "off" serves twice: it turns the program's history off and picks the branch in the
// helper that expects the swap.
TEST(WayBack, WithoutAHistoryARestoreSwapsAsBefore) {
  RestoresNoOlderState(FolderMachine(), "off");
}

// A restore cut short leaves its journal; the run that finishes it meets a swap that fails: it
// must stop there and keep the journal, so that a later run finishes the rest.
TEST(WayBack, FinishingARestoreStopsAtAFailedSwapAndKeepsTheJournal) {
  TemporaryDrive drive;
  WriteLiveFiles(drive);
  WriteConfiguration(drive, "002");
  // --list changes no files of its own, so whatever is swapped in these runs comes from finishing
  // the journal.
  auto run = [&] {
    return RunProgramIn(drive.path("CFG"), drive.root(), VORLSET_PATH, {"--list"},
                        {"VORLANE_HISTORY=off"});
  };
  ASSERT_EQ(RunProgramIn(drive.path("CFG"), drive.root(), VORLSET_PATH, {"c:\\windows", "002"},
                         {"VORLANE_HISTORY=off"})
                .status,
            0);
  auto switched = drive.files();

  // The journal as a restore writes it before its first swap.
  platform::RunContext context;
  // Maps C: to the temporary folder, so that the marks below are taken from this test's files.
  context.drives = drive.asDriveC();
  std::vector<options::JournalPair> pairs;
  // The order decides what the checks mean: the pairs are swapped in turn, so with SYSTEM failing,
  // CONFIG comes before the failure and PROGMAN after it.
  for (const char* name :
       {"CONFIG", "AUTOEXEC", "WINDOWS\\WIN", "WINDOWS\\SYSTEM", "WINDOWS\\PROGMAN"}) {
    std::string base = std::string("C:\\") + name;
    // A name with a backslash lies in WINDOWS and ends in .INI; of the two in the root, CONFIG
    // gets .SYS and AUTOEXEC .BAT.
    std::string live = base + (std::string(name).find('\\') == std::string::npos
                                   ? (std::string(name) == "CONFIG" ? ".SYS" : ".BAT")
                                   : ".INI");
    // Both marks are taken before any swap, as the journal needs them: they describe the state the
    // restore started from.
    pairs.push_back({live, base + ".00X", base + ".00Y", options::MarkOf(context, live),
                     options::MarkOf(context, base + ".00X")});
  }
  drive.write("RESTORE.00Y", options::RestoreJournalText(pairs));
  // Without write permission the fourth of the five pairs cannot be swapped.
  fs::permissions(drive.path("WINDOWS/SYSTEM.00X"), fs::perms::owner_read);

  RunResult stopped = run();
  EXPECT_EQ(stopped.status, 1) << stopped.output;
  EXPECT_NE(stopped.error.find("not swapped: C:\\WINDOWS\\SYSTEM.00X: access denied"),
            std::string::npos)
      << stopped.error;
  EXPECT_NE(stopped.error.find("nothing else was done"), std::string::npos) << stopped.error;
  EXPECT_EQ(stopped.output, "");  // the list was not shown
  EXPECT_TRUE(drive.exists("RESTORE.00Y"));
  EXPECT_EQ(drive.read("CONFIG.SYS"), switched["CONFIG.00X"]);  // swapped before the failure
  EXPECT_EQ(drive.read("WINDOWS/PROGMAN.INI"), switched["WINDOWS/PROGMAN.INI"]);  // not after

  fs::permissions(drive.path("WINDOWS/SYSTEM.00X"), fs::perms::owner_read | fs::perms::owner_write);
  // The journal still lists all five pairs, so this run has to recognise those already swapped.
  // Swapping CONFIG a second time would put the switched file back, which the last check would
  // show.
  RunResult finished = run();
  EXPECT_EQ(finished.status, 0) << finished.error;
  EXPECT_FALSE(drive.exists("RESTORE.00Y"));
  EXPECT_EQ(drive.read("WINDOWS/PROGMAN.INI"), switched["WINDOWS/PROGMAN.00X"]);
  EXPECT_EQ(drive.read("WINDOWS/PROGMAN.00X"), switched["WINDOWS/PROGMAN.INI"]);
  EXPECT_EQ(drive.read("CONFIG.SYS"), switched["CONFIG.00X"]);
}

// These calls are well formed, unlike the bad input that ends with 2; they end with 1 because
// there is nothing to act on.
TEST_F(WayBackTest, NothingToUndoOrRedoEndsWithOneAsTheReadmeSays) {
  struct Case {
    std::string history;  // "" this test's own, still empty
    std::vector<std::string> arguments;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"", {"--undo"}, "nothing to undo: no run that changed files on this drive is recorded"},
      {"", {"--redo"}, "nothing to redo"},
      {"off", {"--undo"}, "the history is off (VORLANE_HISTORY=off): there is nothing to undo"},
      {"off", {"--redo", "--dry-run"}, "there is nothing to redo"},
      {"off", {"--show", "1"}, "there is nothing to show"},
      {"off", {"--forget", "1"}, "there is nothing to forget"},
  };
  auto files = drive.files();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.history + " " + c.arguments[0]);
    // An empty history field means the folder set in SetUp, in which no run has been recorded, as
    // this test never switches.
    RunResult run = RunProgramIn(drive.path("CFG"), drive.root(), VORLSET_PATH, c.arguments,
                                 {"VORLANE_HISTORY=" + (c.history.empty() ? history : c.history)});
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.error.find(c.error), std::string::npos) << run.error;
    EXPECT_EQ(drive.files(), files);
  }
}
