// Drives that others use too: two runs on one drive never mix their copies, whether the drive
// is a folder or a disk image; a program that writes into an image stops a switch and is named
// to a run that only reads; another program's read lock stops only writing.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <thread>

#include "dos/fat_image_fixture.h"
#include "support/copy_pause.h"
#include "support/null_ended.h"
#include "support/proc_text.h"
#include "support/pty_session.h"
#include "support/temporary_drive.h"

namespace {

const std::string kZ = "\x1a";
const char* const kLevels[] = {"001", "003"};

// The live files of a machine, and what each level's configuration puts there.
std::map<std::string, std::string> MachineFiles() {
  std::map<std::string, std::string> files = {
      {"CONFIG.SYS", "FILES=20\r\n"},
      {"AUTOEXEC.BAT", "@ECHO OFF\r\n"},
      {"WINDOWS/TAZMIR.INI", "[System]\r\nWorkingDir=C:\\CFG\r\n"},
      {"WINDOWS/WIN.INI", "old win\r\n"},
      {"WINDOWS/SYSTEM.INI", "old system\r\n"},
      {"WINDOWS/PROGMAN.INI", "old progman\r\n"},
  };
  for (std::string level : kLevels)
    for (std::string source : {"bootcfg", "bootexec", "winini", "sysini", "progini"})
      files["CFG/" + source + "." + level] = "REM " + source + " " + level + "\r\n";
  return files;
}

// Where each live file comes from.
const std::map<std::string, std::string> kSourceOf = {{"CONFIG.SYS", "bootcfg"},
                                                      {"AUTOEXEC.BAT", "bootexec"},
                                                      {"WINDOWS/WIN.INI", "winini"},
                                                      {"WINDOWS/SYSTEM.INI", "sysini"},
                                                      {"WINDOWS/PROGMAN.INI", "progini"}};

// One machine, on a folder or in a partitioned FAT16 image.
class Machine {
 public:
  explicit Machine(bool onImage) {
    if (onImage) {
      image_ = std::make_unique<FatImage>(ImageKind{"Fat16", 16, 1, 16 * 1024, false, 1});
      for (const auto& [path, content] : MachineFiles()) image_->put(path, content);
    } else {
      folder_ = std::make_unique<TemporaryDrive>();
      for (const auto& [path, content] : MachineFiles()) folder_->write(path, content);
    }
  }
  bool onImage() const { return image_ != nullptr; }
  // What VORLANE_DRIVE_<L> names.
  std::string drive() const { return image_ ? image_->driveValue() : folder_->root(); }
  std::string read(const std::string& path) const {
    return image_ ? image_->type(path) : folder_->read(path);
  }
  std::string imagePath() const { return image_ ? image_->path() : ""; }
  std::string bytes() const { return image_->bytes(); }
  std::string fsckProblems() const { return image_->fsckProblems(); }
  std::string folder() const { return image_->folder(); }
  // Runs vorlset with this machine as C:, in its configuration folder.
  RunResult run(const std::vector<std::string>& arguments,
                std::vector<std::string> environment = {}, const std::string& input = "") const {
    if (image_) {
      environment.push_back("VORLANE_CURRENT=C:\\CFG");
      return RunProgramIn(image_->folder(), drive(), VORLSET_PATH, arguments, environment, input);
    }
    return RunProgramIn(folder_->path("CFG"), drive(), VORLSET_PATH, arguments, environment, input);
  }
  // Every live file as level `level` (or, with "", nothing) made it.
  void expectSwitchedTo(const std::string& level) const {
    for (const auto& [live, source] : kSourceOf) {
      std::string now = read(live);
      std::string expected =
          level.empty() ? MachineFiles()[live] : "REM " + source + " " + level + "\r\n" + kZ;
      EXPECT_EQ(now, expected) << live;
    }
    if (image_) {
      EXPECT_EQ(image_->fsckProblems(), "");
    }
  }

 private:
  std::unique_ptr<TemporaryDrive> folder_;
  std::unique_ptr<FatImage> image_;
};

// An interpreter that logs "PID start" and "PID end" around each command it lets vorlcmd
// carry out (PID: the run that handed it over), pausing PAUSE seconds first; with GATE set, it
// waits until that file exists.
struct Interpreter {
  Interpreter() {
    std::ofstream(path) << "#!/bin/sh\necho \"$PPID start\" >> '" << log << "'\n"
                        << "if [ -n \"$GATE\" ]; then while [ ! -e \"$GATE\" ]; do sleep 0.05; "
                        << "done; fi\nsleep \"${PAUSE:-0}\"\n'" << VORLCMD_PATH << "' \"$@\"\n"
                        << "status=$?\necho \"$PPID end\" >> '" << log << "'\nexit $status\n";
    chmod(path.c_str(), 0700);
  }
  TemporaryDrive tools;
  std::string path = tools.path("slow.sh"), log = tools.path("log"), gate = tools.path("gate");
  std::string comspec() const { return "COMSPEC=" + path; }
  std::vector<std::string> lines() const {
    std::vector<std::string> result;
    if (!tools.exists("log")) return result;
    std::istringstream text(tools.read("log"));
    for (std::string line; std::getline(text, line);) result.push_back(line);
    return result;
  }
  // Until a command has begun, or the run that would hand it over has ended (`over`).
  bool waitForCommand(const std::atomic<bool>& over) const {
    while (lines().empty() && !over) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return !lines().empty();
  }
  // How often the log passes from one run's commands to another's.
  int changesOfRun() const {
    int changes = 0;
    std::string last;
    for (const std::string& line : lines()) {
      std::string run = line.substr(0, line.find(' '));
      if (!last.empty() && run != last) ++changes;
      last = run;
    }
    return changes;
  }
};

// A process standing in for an emulator that runs from the image: it has the image open, for
// writing or with a read lock of a few bytes as QEMU takes them, until it is stopped.
class Emulator {
 public:
  enum Kind { Writing, ReadLocking, Flocking };
  Emulator(const std::string& image, Kind kind) {
    int ready[2];
    if (pipe(ready) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      prctl(PR_SET_NAME, "emulator");
      int handle = open(image.c_str(), kind == Writing ? O_RDWR : O_RDONLY);
      struct flock lock {};
      lock.l_type = F_RDLCK;
      lock.l_whence = SEEK_SET;
      lock.l_start = 100;
      lock.l_len = 1;
      if (handle < 0 || (kind == ReadLocking && fcntl(handle, F_OFD_SETLK, &lock) != 0) ||
          (kind == Flocking && flock(handle, LOCK_EX | LOCK_NB) != 0))
        _exit(1);
      if (write(ready[1], "x", 1) != 1) _exit(1);
      pause();
      _exit(0);
    }
    char x;
    ready_ = read(ready[0], &x, 1) == 1;
    close(ready[0]);
    close(ready[1]);
  }
  ~Emulator() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  bool ready() const { return ready_; }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  bool ready_ = false;
};

// The runs that only read: the list (with a key for its wait), --list, --diff, --dry-run.
std::vector<RunResult> ReadOnlyRuns(const Machine& machine) {
  std::vector<RunResult> runs;
  for (std::vector<std::string> arguments :
       {std::vector<std::string>{}, {"--list"}, {"--diff", "003"}, {"--dry-run", "003"}})
    runs.push_back(machine.run(arguments, {}, "\r"));
  EXPECT_NE(runs[1].output.find("003"), std::string::npos) << runs[1].output;
  return runs;
}

// The read-only runs say and end as they did alone; with `warning`, standard error also holds
// that line once, wherever the run puts it.
void ExpectAsAlone(const std::vector<RunResult>& readers, const std::vector<RunResult>& alone,
                   const std::string& warning = "") {
  ASSERT_EQ(readers.size(), alone.size());
  for (std::size_t i = 0; i < readers.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(readers[i].status, alone[i].status);
    EXPECT_EQ(readers[i].output, alone[i].output);
    std::string said = readers[i].error;
    if (!warning.empty()) {
      std::size_t at = said.find(warning);
      ASSERT_NE(at, std::string::npos) << said;
      said.erase(at, warning.size());
    }
    EXPECT_EQ(said, alone[i].error);
  }
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

// The second run starts while the first one's copies are under way, with an interpreter slow
// enough that their copies would take turns: it waits, and every file ends as the second run
// makes it, on a folder as in an image, in either order of the levels.
TEST(TwoRuns, NeverInterleaveTheirCopies) {
  for (bool onImage : {false, true})
    for (int first = 0; first < 2; ++first) {
      std::string one = kLevels[first], two = kLevels[1 - first];
      SCOPED_TRACE((onImage ? "image, " : "folder, ") + one + " then " + two);
      Machine machine(onImage);
      Interpreter interpreter;
      std::vector<std::string> environment = {interpreter.comspec(), "PAUSE=0.15"};
      RunResult firstRun, secondRun;
      std::atomic<bool> firstOver = false;
      std::thread a([&] {
        firstRun = machine.run({"c:\\windows", one}, environment);
        firstOver = true;
      });
      if (!interpreter.waitForCommand(firstOver)) {
        a.join();
        FAIL() << "the first run ran no command: " << firstRun.error;
      }
      std::thread b([&] { secondRun = machine.run({"c:\\windows", two}, environment); });
      a.join();
      b.join();
      EXPECT_EQ(firstRun.status, 0) << firstRun.error;
      EXPECT_EQ(secondRun.status, 0) << secondRun.error;
      EXPECT_EQ(interpreter.lines().size(), 40u);  // ten commands each, started and ended
      EXPECT_EQ(interpreter.changesOfRun(), 1) << interpreter.tools.read("log");
      machine.expectSwitchedTo(two);
    }
}

// A run that holds a drive, stopped in its first command: another run that would change that
// drive, as its C: or as the drive of its Windows directory, waits five seconds and ends with
// 4 before its first command; an image as a folder.
TEST(TwoRuns, AHeldDriveIsWaitedForThenGivenUp) {
  for (bool onImage : {false, true})
    for (bool asWindowsDrive : {false, true}) {
      SCOPED_TRACE(std::string(onImage ? "image" : "folder") +
                   (asWindowsDrive ? " as D:, the Windows directory's drive" : " as C:"));
      Machine shared(onImage), own(false);
      Interpreter holding, waiting;
      RunResult holder;
      std::atomic<bool> holderOver = false;
      std::thread a([&] {
        holder = shared.run({"001"}, {holding.comspec(), "GATE=" + holding.gate});
        holderOver = true;
      });
      if (!holding.waitForCommand(holderOver)) {
        a.join();
        FAIL() << "the holding run ran no command: " << holder.error;
      }
      auto start = std::chrono::steady_clock::now();
      RunResult run = asWindowsDrive
                          ? own.run({"d:\\windows", "003"},
                                    {waiting.comspec(), "VORLANE_DRIVE_D=" + shared.drive()})
                          : shared.run({"c:\\windows", "003"}, {waiting.comspec()});
      double waited = SecondsSince(start);
      std::ofstream(holding.gate).put('x');
      a.join();
      EXPECT_EQ(run.status, 4) << run.output << run.error;
      EXPECT_GE(waited, 4.9);
      std::string drive = asWindowsDrive ? "drive D:" : "drive C:";
      EXPECT_NE(run.error.find(drive + " is in use by another run"), std::string::npos)
          << run.error;
      EXPECT_TRUE(waiting.lines().empty());  // no command ran
      EXPECT_EQ(holder.status, 0) << holder.error;
      own.expectSwitchedTo("");
      EXPECT_EQ(shared.read("CONFIG.SYS"), "REM bootcfg 001\r\n" + kZ);
      EXPECT_EQ(shared.read("WINDOWS/WIN.INI"), "old win\r\n");
    }
}

// C: and D: naming one folder or one image: a switch of the Windows directory on D: holds it
// once and does not wait for itself.
TEST(OneRun, LettersThatNameOneDriveAreHeldOnce) {
  for (bool onImage : {false, true}) {
    SCOPED_TRACE(onImage ? "image" : "folder");
    Machine machine(onImage);
    RunResult run = machine.run({"d:\\windows", "003"}, {"VORLANE_DRIVE_D=" + machine.drive()});
    EXPECT_EQ(run.status, 0) << run.error;
    machine.expectSwitchedTo("003");
  }
}

// An emulator running from the image (it has it open for writing): a switch refuses before its
// first command and says who to stop; runs that only read say the same and go on.
TEST(AnotherProgram, WritingIntoTheImageStopsASwitchAndIsNamedToReaders) {
  Machine machine(true);
  std::string before = machine.bytes();
  std::vector<RunResult> alone = ReadOnlyRuns(machine);
  Emulator emulator(machine.imagePath(), Emulator::Writing);
  ASSERT_TRUE(emulator.ready());
  std::string line = "vorlset: C: (" + machine.imagePath() + ") is open for writing in process " +
                     std::to_string(emulator.pid()) + " (emulator): stop it first\n";
  Interpreter interpreter;
  RunResult run = machine.run({"c:\\windows", "003"}, {interpreter.comspec()});
  EXPECT_EQ(run.status, 4);
  EXPECT_NE(run.error.find(line), std::string::npos) << run.error;
  EXPECT_TRUE(interpreter.lines().empty());
  EXPECT_TRUE(machine.bytes() == before);
  ExpectAsAlone(ReadOnlyRuns(machine), alone, line);
  EXPECT_TRUE(machine.bytes() == before);
}

// Another program's read lock (QEMU's on an image it runs read-only): runs that only read go on
// without a word; a switch fails as DOS fails on a sharing conflict, and so does a copy.
TEST(AnotherProgram, AReadLockStopsOnlyWriting) {
  Machine machine(true);
  std::string before = machine.bytes();
  std::vector<RunResult> alone = ReadOnlyRuns(machine);
  Emulator emulator(machine.imagePath(), Emulator::ReadLocking);
  ASSERT_TRUE(emulator.ready());
  ExpectAsAlone(ReadOnlyRuns(machine), alone);
  Interpreter interpreter;
  RunResult run = machine.run({"c:\\windows", "003"}, {interpreter.comspec()});
  EXPECT_EQ(run.status, 70);
  EXPECT_NE(run.output.find("Permission denied"), std::string::npos) << run.output;
  EXPECT_NE(run.error.find("vorlset: C: (" + machine.imagePath() + ") is locked by process " +
                           std::to_string(emulator.pid()) +
                           " (emulator), which is not a run of vorlset: stop it first"),
            std::string::npos)
      << run.error;
  EXPECT_TRUE(interpreter.lines().empty());
  // A copy started on its own: refused, on a drive that exists.
  RunResult copy = RunProgramIn("/tmp", machine.drive(), VORLCMD_PATH,
                                {"/c", "copy c:\\cfg\\bootcfg.003 c:\\config.sys"});
  EXPECT_NE(copy.status, 0);
  EXPECT_NE((copy.output + copy.error).find("Access denied"), std::string::npos)
      << copy.output << copy.error;
  EXPECT_TRUE(machine.bytes() == before);
}

// On a terminal, the switch shows the report of its failed hold and waits for a key before it
// ends, as the DOS road's failures do.
TEST(AnotherProgram, OnATerminalAFailedHoldWaitsForAKey) {
  Machine machine(true);
  Emulator emulator(machine.imagePath(), Emulator::ReadLocking);
  ASSERT_TRUE(emulator.ready());
  PtySession session(VORLSET_PATH, {"003"}, machine.folder(),
                     {"VORLANE_DRIVE_C=" + machine.drive(), "VORLANE_CURRENT=C:\\CFG"});
  ASSERT_TRUE(session.waitForText("Hit any key to return to system")) << session.screenText();
  EXPECT_NE(session.screenText().find("Permission denied in module"), std::string::npos)
      << session.screenText();
  EXPECT_EQ(session.pressUntilExit("x"), 70);
}

// The options that change files hold their drives as a switch does, and end as it ends when
// another program has the image: 4 when it writes the image, 70 with its report when it keeps
// a read lock; nothing is written.
TEST(AnotherProgram, TheOptionsThatChangeFilesEndAsASwitchDoes) {
  struct Case {
    Emulator::Kind kind;
    int status;
    std::string said;
  };
  for (const Case& expected : {Case{Emulator::Writing, 4, ") is open for writing in process "},
                               Case{Emulator::ReadLocking, 70, ") is locked by process "}})
    for (const std::vector<std::string>& option :
         {std::vector<std::string>{"--save", "003"}, {"--undo"}, {"--restore"}}) {
      SCOPED_TRACE(option[0] + " " + std::to_string(expected.status));
      Machine machine(true);
      RunResult first = machine.run({"001"});  // a run to take back, backups to restore
      ASSERT_EQ(first.status, 0) << first.output << first.error;
      std::string before = machine.bytes();
      Emulator emulator(machine.imagePath(), expected.kind);
      ASSERT_TRUE(emulator.ready());
      RunResult run = machine.run(option);
      EXPECT_EQ(run.status, expected.status) << run.output << run.error;
      EXPECT_NE(run.error.find("vorlset: C: (" + machine.imagePath() + expected.said +
                               std::to_string(emulator.pid()) + " (emulator"),
                std::string::npos)
          << run.error;
      EXPECT_EQ(run.output.find("\r\nPermission denied in module") != std::string::npos,
                expected.status == 70)
          << run.output;
      EXPECT_TRUE(machine.bytes() == before);
    }
}

namespace {

// A copy of another run held while it holds the image's lock (its temporary whole, not yet in
// place), as a run that starts just then, or just after that run was killed, finds it.
class CopyHoldingTheLock {
 public:
  explicit CopyHoldingTheLock(const Machine& machine) {
    source_.write("BIG.BIN", std::string(4 << 20, 'x'));
    std::string c = "VORLANE_DRIVE_C=" + machine.drive(), d = "VORLANE_DRIVE_D=" + source_.root();
    std::string paused = pause_.environmentEntry();
    char* argv[] = {const_cast<char*>(VORLCMD_PATH), const_cast<char*>("/c"),
                    const_cast<char*>("copy d:\\big.bin c:\\big.bin"), nullptr};
    char* envp[] = {c.data(), d.data(), paused.data(), nullptr};
    pid_ = fork();
    if (pid_ == 0) {
      int quiet = open("/dev/null", O_WRONLY);
      dup2(quiet, 1);
      execve(VORLCMD_PATH, argv, envp);
      _exit(127);
    }
    if (!pause_.next(pid_)) return;
    int probe = open(machine.imagePath().c_str(), O_RDONLY);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    held_ = fcntl(probe, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
    close(probe);
  }
  ~CopyHoldingTheLock() {
    resume();
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
  }
  bool held() const { return held_; }
  void resume() {
    if (held_) pause_.release();
    held_ = false;
  }

 private:
  TemporaryDrive source_;
  CopyPause pause_;
  pid_t pid_ = -1;
  bool held_ = false;
};

// The vorlset that this process started and that now sleeps between two looks at its drives.
bool WaitsForADrive(pid_t run) {
  std::ifstream in("/proc/" + std::to_string(run) + "/syscall");
  long call = -1;
  in >> call;
  return call == SYS_clock_nanosleep || call == SYS_nanosleep;
}
pid_t StartedVorlset(const std::atomic<bool>& over) {
  while (!over) {
    std::error_code error;
    for (const auto& process : std::filesystem::directory_iterator("/proc", error)) {
      std::string name = process.path().filename();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      std::string text = ProcText(process.path() / "stat");
      std::size_t close = text.rfind(')');
      if (close == std::string::npos) continue;
      std::istringstream rest(text.substr(close + 1));
      std::string state;
      pid_t parent = 0;
      rest >> state >> parent;
      if (parent == getpid() && std::filesystem::read_symlink(process.path() / "exe", error) ==
                                    std::filesystem::path(VORLSET_PATH))
        return std::stoi(name);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));  // a look again, not a wait
  }
  return -1;
}
// Waits until the run that this process started sleeps before a second look at its drives,
// or `over` says it has ended.
bool WaitUntilARunWaits(const std::atomic<bool>& over) {
  pid_t run = StartedVorlset(over);
  while (!over && !WaitsForADrive(run)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return !over;
}

}  // namespace

// While another run's copy holds the image's lock, a switch neither takes C: for a drive that
// does not exist nor writes: it waits, and goes on once the copy is done, or gives up with 4.
TEST(TwoRuns, AnImageLockedByACopyOfAnotherRunIsWaitedFor) {
  for (bool copyEnds : {true, false}) {
    SCOPED_TRACE(copyEnds ? "the copy ends while the run waits" : "the copy stays");
    Machine machine(true);
    CopyHoldingTheLock copy(machine);
    ASSERT_TRUE(copy.held());
    Interpreter interpreter;
    std::thread resume;
    std::atomic<bool> over = false;
    if (copyEnds)
      resume = std::thread([&] {
        WaitUntilARunWaits(over);
        copy.resume();
      });
    auto start = std::chrono::steady_clock::now();
    RunResult run = machine.run({"c:\\windows", "003"}, {interpreter.comspec()});
    double waited = SecondsSince(start);
    over = true;
    if (resume.joinable()) resume.join();
    if (copyEnds) {
      EXPECT_EQ(run.status, 0) << run.output << run.error;
      machine.expectSwitchedTo("003");
    } else {
      EXPECT_EQ(run.status, 4) << run.output << run.error;
      EXPECT_GE(waited, 4.9);
      EXPECT_NE(run.error.find("drive C: is in use by another run"), std::string::npos)
          << run.error;
      EXPECT_TRUE(interpreter.lines().empty());
      copy.resume();
    }
  }
}

// Each look while a run waits for an image sees who uses it now: a program that opens the
// image for writing meanwhile ends the run before its first command.
TEST(TwoRuns, AWriterThatComesWhileARunWaitsEndsIt) {
  Machine machine(true);
  CopyHoldingTheLock copy(machine);
  ASSERT_TRUE(copy.held());
  Interpreter interpreter;
  int writer = -1;
  std::atomic<bool> over = false;
  std::thread comes([&] {
    WaitUntilARunWaits(over);  // its first look is done
    if (!over) writer = open(machine.imagePath().c_str(), O_RDWR | O_CLOEXEC);
  });
  RunResult run = machine.run({"c:\\windows", "003"}, {interpreter.comspec()});
  over = true;
  comes.join();
  ASSERT_GE(writer, 0);
  close(writer);
  copy.resume();
  EXPECT_EQ(run.status, 4) << run.output << run.error;
  EXPECT_NE(run.error.find("is open for writing in process " + std::to_string(getpid())),
            std::string::npos)
      << run.error;
  EXPECT_TRUE(interpreter.lines().empty());
}

// A run holds its drives in the order of their letters, whatever order it names them in, so
// that two runs never each hold one and wait for the other: waiting for A:, it holds no C: yet.
TEST(OneRun, HoldsItsDrivesInTheOrderOfTheirLetters) {
  Machine machine(false);
  TemporaryDrive a;
  a.makeFolder("WINDOWS");
  int heldA = open(a.root().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_EQ(flock(heldA, LOCK_EX), 0);
  Interpreter interpreter;
  bool cHeldMeanwhile = true, waited = false;
  std::atomic<bool> over = false;
  std::thread check([&] {
    waited = WaitUntilARunWaits(over);
    int c = open(machine.drive().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    cHeldMeanwhile = flock(c, LOCK_EX | LOCK_NB) != 0;
    close(c);  // lets go of it too
    close(heldA);
  });
  RunResult run =
      machine.run({"a:\\windows", "003"}, {interpreter.comspec(), "VORLANE_DRIVE_A=" + a.root()});
  over = true;
  check.join();
  ASSERT_TRUE(waited) << run.error;
  EXPECT_FALSE(cHeldMeanwhile) << "C: was held while the run waited for A:";
  EXPECT_NE(run.status, 4) << run.error;  // it went on once A: was let go
}

// Two switches of ours on one image, the second started 0 to 8 ms after the first (a start
// offset: whichever way they meet, the result is checked): a run of ours, also one that is
// ending, is never taken for another program; the later run waits, and the live files come
// from one configuration.
TEST(TwoRuns, StartedMillisecondsApartTheyWaitForEachOther) {
  Machine machine(true);
  for (int pair = 0; pair < 400; ++pair) {
    SCOPED_TRACE("pair " + std::to_string(pair));
    RunResult one, two;
    std::thread a([&] { one = machine.run({"001"}); });
    std::this_thread::sleep_for(std::chrono::milliseconds(pair % 9));
    std::thread b([&] { two = machine.run({"003"}); });
    a.join();
    b.join();
    ASSERT_EQ(one.status, 0) << one.error;
    ASSERT_EQ(two.status, 0) << two.error;
    std::string config = machine.read("CONFIG.SYS"), autoexec = machine.read("AUTOEXEC.BAT");
    bool as001 = config == "REM bootcfg 001\r\n" + kZ && autoexec == "REM bootexec 001\r\n" + kZ;
    bool as003 = config == "REM bootcfg 003\r\n" + kZ && autoexec == "REM bootexec 003\r\n" + kZ;
    ASSERT_TRUE(as001 || as003) << config << autoexec;
    if (pair % 20 == 0) {
      ASSERT_EQ(machine.fsckProblems(), "");
    }
  }
  EXPECT_EQ(machine.fsckProblems(), "");
}

// Another program's flock on the image (the hold our runs take): the switch waits as for a
// run of ours, then ends with 4 naming the process and saying it is no run of ours.
TEST(AnotherProgram, AFlockIsNamedAfterTheWait) {
  Machine machine(true);
  std::string before = machine.bytes();
  Emulator emulator(machine.imagePath(), Emulator::Flocking);
  ASSERT_TRUE(emulator.ready());
  Interpreter interpreter;
  auto start = std::chrono::steady_clock::now();
  RunResult run = machine.run({"c:\\windows", "003"}, {interpreter.comspec()});
  EXPECT_GE(SecondsSince(start), 4.9);
  EXPECT_EQ(run.status, 4) << run.error;
  EXPECT_NE(run.error.find("vorlset: C: (" + machine.imagePath() + ") is locked by process " +
                           std::to_string(emulator.pid()) +
                           " (emulator), which is not a run of vorlset; gave up after 5 seconds"),
            std::string::npos)
      << run.error;
  EXPECT_TRUE(interpreter.lines().empty());
  EXPECT_TRUE(machine.bytes() == before);
}

// A program that takes no lock (mtools) opens the image for writing after the run took its
// holds, before its first copy shows its change: the copy looks again right before its entry
// write, takes the change back and fails; nothing of the switch is in the image.
TEST(AnotherProgram, AWriterThatComesDuringTheSwitchStopsTheCopyBeforeItShows) {
  Machine machine(true);
  TemporaryDrive tools;
  std::string writer = tools.path("writer.pid"), ready = tools.path("ready");
  std::string wrapper = tools.path("comspec.sh");
  // Before the first copy, a writer of its own (no ancestor of the copy) opens the image and
  // says so; the copy is then started.
  std::ofstream(wrapper) << "#!/bin/sh\nif [ ! -e '" << writer << "' ]; then\n"
                         << "  sh -c 'exec 3<>\"$0\"; : > \"$1\"; exec sleep 1000' '"
                         << machine.imagePath() << "' '" << ready << "' &\n"
                         << "  echo $! > '" << writer << "'\n"
                         << "  while [ ! -e '" << ready << "' ]; do sleep 0.01; done\nfi\n'"
                         << VORLCMD_PATH << "' \"$@\"\n";
  chmod(wrapper.c_str(), 0700);
  RunResult run = machine.run({"003"}, {"COMSPEC=" + wrapper});
  int pid = std::stoi(tools.read("writer.pid"));
  kill(pid, SIGKILL);
  EXPECT_NE(run.status, 0);
  EXPECT_NE(run.error.find("is open for writing in process " + std::to_string(pid) +
                           " (sleep), which takes no lock"),
            std::string::npos)
      << run.error;
  EXPECT_EQ(machine.read("CONFIG.SYS"), "FILES=20\r\n");
  EXPECT_EQ(machine.read("AUTOEXEC.BAT"), "@ECHO OFF\r\n");
  EXPECT_EQ(machine.fsckProblems(), "");
}

namespace {

// Runs vorlset with its standard output a pipe that is full already, so that it stops at its
// first output (the banner, after it opened its drives and before it holds them); `meanwhile`
// runs once the run has the image open, then the pipe is drained and the run ends.
RunResult RunStoppedAtItsBanner(const std::string& folder, const std::string& image,
                                const std::vector<std::string>& arguments,
                                const std::function<void()>& meanwhile) {
  int pipeEnds[2];
  EXPECT_EQ(pipe2(pipeEnds, O_CLOEXEC), 0);
  int flags = fcntl(pipeEnds[1], F_GETFL);
  fcntl(pipeEnds[1], F_SETFL, flags | O_NONBLOCK);
  std::string block(4096, 'x');
  std::size_t filled = 0;
  for (ssize_t put; (put = write(pipeEnds[1], block.data(), block.size())) > 0;)
    filled += static_cast<std::size_t>(put);
  fcntl(pipeEnds[1], F_SETFL, flags);
  TemporaryDrive errors;
  std::vector<std::string> entries = {"VORLANE_DRIVE_C=" + image, "PATH=/usr/bin:/bin",
                                      "VORLANE_CURRENT=C:\\CFG"};
  AddTestHistory(entries);
  pid_t child = fork();
  if (child == 0) {
    setsid();
    int err = open(errors.path("err").c_str(), O_WRONLY | O_CREAT, 0600);
    int null = open("/dev/null", O_RDONLY);
    if (chdir(folder.c_str()) != 0 || dup2(null, 0) < 0 || dup2(pipeEnds[1], 1) < 0 ||
        dup2(err, 2) < 0)
      _exit(126);
    std::vector<std::string> words{VORLSET_PATH};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv = NullEnded(words), envp = NullEnded(entries);
    execve(VORLSET_PATH, argv.data(), envp.data());
    _exit(127);
  }
  close(pipeEnds[1]);
  // Waits for a state, not for a time: the run has the image open.
  std::string real = std::filesystem::canonical(image);
  for (bool open = false; !open; std::this_thread::sleep_for(std::chrono::milliseconds(1))) {
    std::error_code error;
    for (const auto& fd :
         std::filesystem::directory_iterator("/proc/" + std::to_string(child) + "/fd", error))
      open |= std::filesystem::read_symlink(fd.path(), error) == real;
  }
  meanwhile();
  RunResult result;
  char buffer[65536];
  for (ssize_t got; (got = read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
    result.output.append(buffer, static_cast<std::size_t>(got));
  close(pipeEnds[0]);
  result.output.erase(0, filled);
  int status = 0;
  waitpid(child, &status, 0);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.error = errors.read("err");
  return result;
}

}  // namespace

// The image is put in another file's place after the run opened it and before it holds it:
// the hold fails for another reason than another run's, and the run ends before its first
// command with 75 and a line saying why; the new file is not touched.
TEST(OneRun, AHoldThatFailsEndsTheRunBeforeItsFirstCommand) {
  Machine machine(true);
  std::string bytes = machine.bytes();
  RunResult run = RunStoppedAtItsBanner(machine.folder(), machine.imagePath(), {"003"}, [&] {
    std::filesystem::remove(machine.imagePath());
    std::ofstream(machine.imagePath(), std::ios::binary) << bytes;
  });
  EXPECT_EQ(run.status, 75) << run.output << run.error;
  EXPECT_NE(run.output.find("Path/File access error"), std::string::npos) << run.output;
  EXPECT_NE(run.error.find("drive C: can't be held for this run: the file was replaced"),
            std::string::npos)
      << run.error;
  EXPECT_TRUE(machine.bytes() == bytes);
}

// Two partitions of one image as C: and D: (the Windows directory's drive): the image file is
// held once, and the run does not wait for itself.
TEST(OneRun, TwoPartitionsOfOneImageAreHeldOnce) {
  FatImage image("label: dos\nstart=2048, size=16384, type=6\nstart=18432, size=16384, type=6\n",
                 {{1, 2048, 8 * 1024}, {2, 18432, 8 * 1024}});
  for (int number : {1, 2}) {
    image.select(number);
    for (const auto& [path, content] : MachineFiles()) image.put(path, content);
  }
  auto start = std::chrono::steady_clock::now();
  RunResult run =
      RunProgramIn(image.folder(), image.path(), VORLSET_PATH, {"d:\\windows", "003"},
                   {"VORLANE_DRIVE_D=" + image.path() + ":2", "VORLANE_CURRENT=C:\\CFG"});
  EXPECT_EQ(run.status, 0) << run.error;
  EXPECT_LT(SecondsSince(start), 4.9);  // a wait for itself would end in 4 after five seconds
  image.select(1);
  EXPECT_EQ(image.type("CONFIG.SYS"), "REM bootcfg 003\r\n" + kZ);
  image.select(2);
  EXPECT_EQ(image.type("WINDOWS/WIN.INI"), "REM winini 003\r\n" + kZ);
  EXPECT_EQ(image.type("CONFIG.SYS"), "FILES=20\r\n");
  EXPECT_EQ(image.fsckProblems(), "");
}
