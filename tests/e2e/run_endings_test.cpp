// How a run ends when something outside the program goes wrong: signals and breaks during a
// command, a reader that goes away, a failed backup, another run on the drive, a set-up
// mistake. Nothing is lost in any of them, and the exit status tells what happened.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <thread>

#include "support/copy_pause.h"
#include "support/pty_session.h"
#include "support/same_bytes.h"
#include "support/temporary_drive.h"

namespace {

const std::string kZ = "\x1a";

// A drive with live files, backups of an older run and configuration 003, Windows included.
struct SwitchDrive {
  SwitchDrive() {
    drive.write("CONFIG.SYS", "FILES=20\r\n");
    drive.write("AUTOEXEC.BAT", "@ECHO OFF\r\n");
    drive.write("CFG/bootcfg.003", "FILES=003\r\n");
    drive.write("CFG/bootexec.003", "REM set 003\r\n");
    drive.write("WINDOWS/TAZMIR.INI", "[System]\r\nWorkingDir=C:\\CFG\r\n");
    for (const char* ini : {"WIN", "SYSTEM", "PROGMAN"})
      drive.write(std::string("WINDOWS/") + ini + ".INI", std::string("old ") + ini + "\r\n");
    for (const char* source : {"winini", "sysini", "progini"})
      drive.write(std::string("CFG/") + source + ".003", std::string("new ") + source + "\r\n");
    before = drive.files();
  }
  // An interpreter that logs each line, waits at `pause` until the test lets it go, lets
  // vorlcmd copy (without waiting again), then logs "ended".
  // `then`: a shell line it runs after the wait.
  std::string PausingInterpreter(const std::string& then = "") const {
    std::string path = tools.path("pausing.sh");
    std::string log = tools.path("log");
    std::ofstream(path) << "#!/bin/sh\nprintf '%s\\n' \"$2\" >> '" << log
                        << "'\nprintf '%s\\n' \"$$ $2\" > \"$VORLANE_TEST_PAUSE/copying\"\n"
                        << "read go < \"$VORLANE_TEST_PAUSE/go\"\n"
                        << then << "\nVORLANE_TEST_PAUSE= '" << VORLCMD_PATH
                        << "' \"$@\"\necho ended >> '" << log << "'\n";
    chmod(path.c_str(), 0700);
    return path;
  }
  // Starts vorlset on a terminal with the pausing interpreter.
  std::unique_ptr<PtySession> Start(const std::vector<std::string>& arguments,
                                    const std::string& then = "") {
    return std::make_unique<PtySession>(
        VORLSET_PATH, arguments, drive.path("CFG"),
        std::vector<std::string>{"VORLANE_DRIVE_C=" + drive.root(),
                                 "COMSPEC=" + PausingInterpreter(then), pause.environmentEntry()});
  }
  // Lets the commands before the `n`th go; true when the `n`th waits.
  bool HoldCommand(const PtySession& session, int n) {
    for (int command = 1; command < n; ++command) {
      if (!pause.next(session.pid())) return false;
      pause.release();
    }
    return pause.next(session.pid()).has_value();
  }
  CopyPause pause;
  int LoggedLines() const { return Count("copy "); }
  int Count(const std::string& word) const {
    std::string log = tools.read("log");
    int count = 0;
    for (std::size_t at = log.find(word); at != std::string::npos; at = log.find(word, at + 1))
      ++count;
    return count;
  }
  // Every file as it was, or as the switch makes it, in full; nothing else on the drive but
  // backups.
  void ExpectOldOrSwitched() const {
    for (const auto& [path, content] : drive.files()) {
      auto old = before.find(path);
      if (old == before.end()) {
        EXPECT_EQ(path.substr(path.size() - 3), "00X") << path << " appeared";
        continue;
      }
      if (content == old->second) continue;
      std::string name = path.substr(path.find_last_of('/') + 1);
      std::string source = name == "CONFIG.SYS"     ? "CFG/bootcfg.003"
                           : name == "AUTOEXEC.BAT" ? "CFG/bootexec.003"
                           : name == "WIN.INI"      ? "CFG/winini.003"
                           : name == "SYSTEM.INI"   ? "CFG/sysini.003"
                                                    : "CFG/progini.003";
      EXPECT_TRUE(SameBytes(content, drive.read(source) + kZ)) << path;
    }
    for (const char* backup : {"CONFIG.00X", "AUTOEXEC.00X"}) {
      std::string live = std::string(backup) == "CONFIG.00X" ? "CONFIG.SYS" : "AUTOEXEC.BAT";
      if (drive.exists(backup)) {
        EXPECT_TRUE(SameBytes(drive.read(backup), before.at(live) + kZ)) << backup;
      }
    }
  }
  TemporaryDrive drive, tools;
  std::map<std::string, std::string> before;
};

}  // namespace

TEST(SignalsDuringACommand, TheRunEndsAfterTheCommandAndHandsOverNoOther) {
  struct Case {
    std::string name;
    int signal;    // sent to vorlset alone; 0: keys and Ctrl+C typed at the terminal
    int status;    // what the run ends with
    bool onBreak;  // "*Break*" and the key wait
  };
  for (const Case& c :
       {Case{"SIGTERM", SIGTERM, 128 + SIGTERM, false}, Case{"SIGHUP", SIGHUP, 128 + SIGHUP, false},
        Case{"SIGQUIT", SIGQUIT, 128 + SIGQUIT, false}, Case{"SIGINT", SIGINT, 130, true},
        Case{"Ctrl+C", 0, 130, true}}) {
    SwitchDrive setup;
    std::unique_ptr<PtySession> started = setup.Start({"c:\\windows", "003"});
    PtySession& session = *started;
    ASSERT_TRUE(setup.HoldCommand(session, 2)) << c.name;  // the second copy under way
    if (c.signal)
      session.sendSignal(c.signal);
    else
      session.type("qwe\x03");
    setup.pause.release();
    int status = c.onBreak ? session.pressUntilExit("x") : session.waitForExit();
    EXPECT_EQ(status, c.status) << c.name;
    EXPECT_EQ(setup.LoggedLines(), 2) << c.name << ": a later command was handed over";
    EXPECT_EQ(session.screenText().find("*Break*") != std::string::npos, c.onBreak) << c.name;
    EXPECT_EQ(session.screenText().find("Hit any key") != std::string::npos, c.onBreak) << c.name;
    EXPECT_TRUE(SameSettings(session.settingsNow(), session.settingsAtStart())) << c.name;
    // The copy that was running finishes: no key and no signal for vorlset reaches it.
    EXPECT_EQ(setup.Count("ended"), 2) << c.name << ": ended before its interpreter";
    EXPECT_TRUE(setup.drive.exists("AUTOEXEC.00X")) << c.name;
    // Keys typed while it ran are nowhere on the screen.
    EXPECT_EQ(session.screenText().find("qwe"), std::string::npos) << c.name;
    setup.ExpectOldOrSwitched();
  }
}

TEST(SignalsDuringACommand, ABreakTypedBetweenCommandsEndsTheRunBeforeTheNext) {
  SwitchDrive setup;
  std::unique_ptr<PtySession> started = setup.Start({"c:\\windows", "003"});
  PtySession& session = *started;
  ASSERT_TRUE(setup.HoldCommand(session, 1));
  // Typed during the first copy, the break waits in the keyboard queue and is seen before the
  // second is handed over; the first finishes.
  session.type("\x03");
  setup.pause.release();
  EXPECT_EQ(session.pressUntilExit("x"), 130);
  EXPECT_EQ(setup.LoggedLines(), 1);
  EXPECT_EQ(setup.Count("ended"), 1);
  EXPECT_TRUE(setup.drive.exists("CONFIG.00X"));
  setup.ExpectOldOrSwitched();
}

TEST(SignalsDuringACommand, ABreakDuringTheLastCopyStillEndsTheRunAsABreak) {
  SwitchDrive setup;
  std::unique_ptr<PtySession> started = setup.Start({"003"});
  PtySession& session = *started;
  ASSERT_TRUE(setup.HoldCommand(session, 4));  // two backups, then the second of two copies
  session.type("\x03");
  setup.pause.release();
  EXPECT_EQ(session.pressUntilExit("x"), 130);
  EXPECT_EQ(setup.Count("ended"), 4);
  EXPECT_EQ(setup.drive.read("AUTOEXEC.BAT"), setup.drive.read("CFG/bootexec.003") + kZ);
  EXPECT_NE(session.screenText().find("*Break*"), std::string::npos);
}

// A command that puts the terminal back into line mode: the run takes its raw mode again
// before it goes on, so that no key it reads waits for Enter or shows on the screen.
TEST(SignalsDuringACommand, TheTerminalsModeIsTakenBackAfterEachCommand) {
  SwitchDrive setup;
  std::unique_ptr<PtySession> started = setup.Start({"003"}, "stty sane < /dev/tty");
  PtySession& session = *started;
  for (int command = 1; command <= 4; ++command) {
    SCOPED_TRACE("command " + std::to_string(command));
    ASSERT_TRUE(setup.pause.next(session.pid()));
    termios now = session.settingsNow();  // as the run left it, before this command's stty
    EXPECT_EQ(now.c_lflag & (ICANON | ECHO | ISIG), 0u);
    setup.pause.release();
  }
  EXPECT_EQ(session.waitForExit(), 0);
  EXPECT_TRUE(SameSettings(session.settingsNow(), session.settingsAtStart()));
}

// Until `signal` has been taken from `pid`'s pending ones and the process waits in poll again,
// so that its handler has run.
void WaitUntilHandled(pid_t pid, int signal) {
  auto pending = [&] {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    bool found = false;
    for (std::string line; std::getline(status, line);)
      if (line.rfind("SigPnd:", 0) == 0 || line.rfind("ShdPnd:", 0) == 0)
        found |= (std::stoull(line.substr(7), nullptr, 16) >> (signal - 1)) & 1;
    return found;
  };
  auto polling = [&] {
    std::ifstream syscall("/proc/" + std::to_string(pid) + "/syscall");
    long call = -1;
    syscall >> call;
    return call == SYS_poll || call == SYS_ppoll;
  };
  while (pending()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  while (!polling()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Two ending signals during a command: the first one sets how the run ends, whichever has the
// lower number.
TEST(SignalsDuringACommand, TheFirstEndingSignalSetsTheExitStatus) {
  for (auto [first, second] : {std::pair{SIGHUP, SIGTERM}, std::pair{SIGTERM, SIGHUP}}) {
    SCOPED_TRACE(first);
    SwitchDrive setup;
    std::unique_ptr<PtySession> started = setup.Start({"003"});
    PtySession& session = *started;
    ASSERT_TRUE(setup.HoldCommand(session, 2));
    // The second only once the first is taken: two signals that wait together come in no
    // order.
    session.sendSignal(first);
    WaitUntilHandled(session.pid(), first);
    session.sendSignal(second);
    setup.pause.release();
    EXPECT_EQ(session.waitForExit(), 128 + first);
    EXPECT_EQ(setup.LoggedLines(), 2);
  }
}

// Started with every ending signal blocked (as a program that holds them may start it), the run
// still starts its interpreter with none blocked, and with none of the signals it handles or
// ignores itself (SIGPIPE, SIGXFSZ, the ending ones, SIGWINCH) ignored.
TEST(SignalsDuringACommand, TheInterpreterStartsWithNoSignalBlocked) {
  SwitchDrive setup;
  std::string log = setup.tools.path("blocked");
  std::string path = setup.tools.path("blocked.sh");
  std::ofstream(path) << "#!/bin/sh\nwhile read -r line; do case $line in SigBlk*|SigIgn*) echo "
                         "\"$line\" >> '"
                      << log << "';; esac; done < /proc/$$/status\n'" << VORLCMD_PATH
                      << "' \"$@\"\n";
  chmod(path.c_str(), 0700);
  sigset_t blocked, saved;
  sigemptyset(&blocked);
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGCHLD})
    sigaddset(&blocked, signal);
  pthread_sigmask(SIG_BLOCK, &blocked, &saved);
  RunResult run = RunProgramIn(setup.drive.path("CFG"), setup.drive.root(), VORLSET_PATH, {"003"},
                               {"COMSPEC=" + path});
  pthread_sigmask(SIG_SETMASK, &saved, nullptr);
  EXPECT_EQ(run.status, 0) << run.error;
  std::string lines = setup.tools.read("blocked");
  EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 8) << lines;
  std::istringstream each(lines);
  for (std::string line; std::getline(each, line);) {
    if (line.rfind("SigBlk:", 0) == 0) {
      EXPECT_EQ(line, "SigBlk:\t0000000000000000");
      continue;
    }
    unsigned long long ignored = std::stoull(line.substr(line.find('\t') + 1), nullptr, 16);
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGXFSZ, SIGWINCH})
      EXPECT_EQ((ignored >> (signal - 1)) & 1, 0u) << line << ": signal " << signal;
  }
}

TEST(ReaderGoneAway, EveryFileIsSwitchedAndTheTerminalIsPutBack) {
  for (std::string pipeline : {"| true", "| head -c 1", "| head -n 3"}) {
    SwitchDrive setup;
    std::string command =
        "'" VORLSET_PATH "' 'c:\\windows' 003 " + pipeline + "; echo \"status $?\" >&2";
    RunResult run = RunProgramIn(setup.drive.path("CFG"), setup.drive.root(), "/bin/sh",
                                 {"-c", "trap '' PIPE; " + command});
    EXPECT_NE(run.error.find("status 0"), std::string::npos) << pipeline << run.error;
    EXPECT_TRUE(SameBytes(setup.drive.read("CONFIG.SYS"), "FILES=003\r\n" + kZ)) << pipeline;
    EXPECT_TRUE(SameBytes(setup.drive.read("WINDOWS/PROGMAN.INI"), "new progini\r\n" + kZ))
        << pipeline;
    EXPECT_TRUE(SameBytes(setup.drive.read("WINDOWS/PROGMAN.00X"), "old PROGMAN\r\n" + kZ))
        << pipeline;
  }
  SwitchDrive setup;
  PtySession session("/bin/sh", {"-c", "'" VORLSET_PATH "' 'c:\\windows' 003 | head -c 1"},
                     setup.drive.path("CFG"), {"VORLANE_DRIVE_C=" + setup.drive.root()});
  EXPECT_EQ(session.waitForExit(), 0);
  EXPECT_TRUE(SameSettings(session.settingsNow(), session.settingsAtStart()));
  EXPECT_TRUE(SameBytes(setup.drive.read("WINDOWS/WIN.INI"), "new winini\r\n" + kZ));
}

TEST(FailedBackups, GuardTheLiveFilesOfTheirStep) {
  struct Case {
    std::string readOnlyBackup;
    bool bootSwitched;
    std::string hostLine;
  };
  for (const Case& c :
       {Case{"AUTOEXEC.00X", false, "the backup of c:\\autoexec.bat failed"},
        Case{"WINDOWS/SYSTEM.00X", true, "the backup of C:\\WINDOWS\\system.ini failed"}}) {
    SwitchDrive setup;
    setup.drive.write(c.readOnlyBackup, "kept\r\n");
    chmod(setup.drive.path(c.readOnlyBackup).c_str(), 0444);
    RunResult run = RunProgramIn(setup.drive.path("CFG"), setup.drive.root(), VORLSET_PATH,
                                 {"c:\\windows", "003"});
    EXPECT_EQ(run.status, 1) << c.readOnlyBackup;
    EXPECT_NE(run.error.find(c.hostLine), std::string::npos) << run.error;
    EXPECT_EQ(setup.drive.read(c.readOnlyBackup), "kept\r\n");
    EXPECT_EQ(setup.drive.read("AUTOEXEC.BAT") != "@ECHO OFF\r\n", c.bootSwitched);
    EXPECT_EQ(setup.drive.read("CONFIG.SYS") != "FILES=20\r\n", c.bootSwitched);
    for (const char* ini : {"WIN", "SYSTEM", "PROGMAN"})
      EXPECT_TRUE(SameBytes(setup.drive.read(std::string("WINDOWS/") + ini + ".INI"),
                            std::string("old ") + ini + "\r\n"))
          << c.readOnlyBackup;
  }
}

// Two rules at once: a level that names no configuration (3), then a failed INI backup (1).
TEST(FailedBackups, WinOverALevelThatNamesNoConfiguration) {
  SwitchDrive setup;
  auto run = [&] {
    return RunProgramIn(setup.drive.path("CFG"), setup.drive.root(), VORLSET_PATH,
                        {"c:\\windows", "011"});
  };
  EXPECT_EQ(run().status, 3);  // without the failure
  setup.drive.write("WINDOWS/WIN.00X", "kept\r\n");
  chmod(setup.drive.path("WINDOWS/WIN.00X").c_str(), 0444);
  RunResult failed = run();
  EXPECT_EQ(failed.status, 1) << failed.error;
  EXPECT_NE(failed.error.find("the backup of C:\\WINDOWS\\win.ini failed"), std::string::npos)
      << failed.error;
  EXPECT_EQ(setup.drive.read("WINDOWS/WIN.00X"), "kept\r\n");
}

TEST(AnotherRun, HoldingTheDriveMakesASwitchWaitThenGiveUp) {
  SwitchDrive setup;
  int held = open(setup.drive.root().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  std::string log = setup.tools.path("log");
  std::string interpreter = WriteRecordingInterpreter(setup.tools.root(), log);
  RunResult run = RunProgramIn(setup.drive.path("CFG"), setup.drive.root(), VORLSET_PATH, {"003"},
                               {"COMSPEC=" + interpreter});
  EXPECT_EQ(run.status, 4);
  EXPECT_NE(run.error.find("drive C: is in use by another run"), std::string::npos) << run.error;
  EXPECT_FALSE(std::filesystem::exists(log));  // no command ran
  // A list changes nothing and takes no lock.
  setup.drive.write("CFG/bootexec.001", "REM one\r\n");
  RunResult list =
      RunProgramIn(setup.drive.path("CFG"), setup.drive.root(), VORLSET_PATH, {}, {}, "\r");
  EXPECT_NE(list.output.find("[001] one"), std::string::npos);
  // Let go while a run waits: it goes on.
  RunResult waited;
  std::thread waiting([&] {
    waited = RunProgramIn(setup.drive.path("CFG"), setup.drive.root(), VORLSET_PATH, {"003"},
                          {"COMSPEC=" + interpreter});
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  close(held);
  waiting.join();
  EXPECT_EQ(waited.status, 0) << waited.error;
  EXPECT_TRUE(std::filesystem::exists(log));
}

TEST(AnInterpreterThatLeavesAProcessBehind, IsNotWaitedForBeyondItsEnd) {
  SwitchDrive setup;
  std::string pidFile = setup.tools.path("pid");
  std::string path = setup.tools.path("leaves.sh");
  std::ofstream(path) << "#!/bin/sh\nsleep 60 &\necho $! > '" << pidFile << "'\necho copied\n";
  chmod(path.c_str(), 0700);
  // On the screen, so the command's output comes through a pipe the sleep also holds.
  PtySession session(VORLSET_PATH, {"003"}, setup.drive.path("CFG"),
                     {"VORLANE_DRIVE_C=" + setup.drive.root(), "COMSPEC=" + path});
  EXPECT_EQ(session.waitForExit(), 0);
  std::ifstream in(pidFile);
  pid_t left = 0;
  in >> left;
  ASSERT_GT(left, 0);
  EXPECT_EQ(kill(left, 0), 0) << "the run ended only after what the interpreter left behind";
  kill(left, SIGKILL);
  EXPECT_NE(session.screenText().find("copied"), std::string::npos);
}

TEST(SetUpMistakes, AreExplainedBelowTheReport) {
  SwitchDrive setup;
  // No drive C: at all: the DOS messages stay, and a line says what to set.
  RunResult unmapped =
      RunProgramIn(setup.drive.path("CFG"), "", VORLSET_PATH, {"003"}, {"VORLANE_DRIVE_C="});
  EXPECT_EQ(unmapped.status, 1);
  // vorlcmd's own report, from the standard error that the run hands it.
  EXPECT_EQ(unmapped.error.find("Invalid drive "), 0u) << unmapped.error;
  EXPECT_NE(unmapped.error.find("drive C: does not exist"), std::string::npos) << unmapped.error;
  EXPECT_NE(unmapped.error.find("VORLANE_DRIVE_C"), std::string::npos);

  // A vorlset away from its vorlcmd names the interpreter it looked for.
  TemporaryDrive away;
  std::filesystem::copy_file(VORLSET_PATH, away.path("vorlset"));
  chmod(away.path("vorlset").c_str(), 0755);
  RunResult alone =
      RunProgramIn(setup.drive.path("CFG"), setup.drive.root(), away.path("vorlset"), {"003"});
  EXPECT_EQ(alone.status, 5);
  EXPECT_NE(alone.output.find("Illegal function call"), std::string::npos);
  EXPECT_NE(alone.error.find("cannot start the command interpreter " + away.path("vorlcmd") +
                             ": No such file or directory"),
            std::string::npos)
      << alone.error;

  // A relative COMSPEC would be looked for in the configuration folder, where anyone may
  // have put a program of that name.
  setup.drive.write("CFG/vorlcmd", "#!/bin/sh\necho planted > planted.txt\n");
  chmod(setup.drive.path("CFG/vorlcmd").c_str(), 0755);
  RunResult relative = RunProgramIn(setup.drive.path("CFG"), setup.drive.root(), VORLSET_PATH,
                                    {"003"}, {"COMSPEC=vorlcmd"});
  EXPECT_EQ(relative.status, 5);
  EXPECT_NE(relative.error.find("COMSPEC must be an absolute path"), std::string::npos);
  EXPECT_FALSE(setup.drive.exists("CFG/planted.txt"));
}

TEST(WhatToFix, IsSaidBelowTheScreenOfEveryFailedRun) {
  struct Case {
    std::string name;
    std::function<void(const TemporaryDrive&)> change;
    bool inRoot;  // run in C:\ rather than in the configurations' folder
    std::vector<std::string> arguments;
    int status;
    std::string line;  // %C stands for the folder of the run
  };
  auto none = [](const TemporaryDrive&) {};
  const std::vector<Case> cases = {
      {"from the wrong folder",
       none,
       true,
       {"003"},
       1,
       "bootcfg.003 is not in %C, which holds no configuration; run vorlset in the folder that "
       "holds bootcfg.003"},
      {"a number the folder lacks",
       none,
       false,
       {"002"},
       1,
       "bootcfg.002 is not in %C, which holds configuration 003; run vorlset in the folder that "
       "holds bootcfg.002"},
      {"no Windows directory",
       none,
       false,
       {"c:\\nowin", "003"},
       76,
       "the boot files were switched to 003 and the INI files were not: there is no folder "
       "C:\\NOWIN; vorlset --undo puts the boot files back"},
      {"no settings file",
       [](const TemporaryDrive& drive) {
         std::filesystem::remove(drive.path("WINDOWS/TAZMIR.INI"));
       },
       false,
       {"c:\\windows", "003"},
       53,
       "the boot files were switched to 003 and the INI files were not: C:\\WINDOWS holds no "
       "tazmir.ini; vorlset --undo puts the boot files back"},
      {"no configuration", none, false, {"011"}, 3, "011 names no configuration (001 to 010)"},
      {"two characters", none, false, {"3"}, 3, "3 names no configuration (001 to 010)"},
      {"the list without bootexec.001",
       none,
       false,
       {},
       53,
       "bootexec.001 is not in %C: the list needs all ten bootexec files (one holding a REM line "
       "will do)"},
      {"the shell took the backslash of a folder that is not there either",
       none,
       false,
       {"c:nowin", "003"},
       76,
       "C:NOWIN has no backslash after its colon: the shell took the backslash; quote DOS "
       "paths: 'c:\\windows'"},
      {"a file missing in the right folder",
       [](const TemporaryDrive& drive) { std::filesystem::remove(drive.path("CFG/bootexec.003")); },
       false,
       {"003"},
       1,
       "bootexec.003 is missing in %C, which holds bootcfg.003 of the same configuration"},
      {"an empty Windows directory",
       none,
       false,
       {"0011"},
       53,
       "the INI files were not switched: the current drive's root folder \\ (the Windows "
       "directory is empty) holds no tazmir.ini"},
      {"LF line ends",
       [](const TemporaryDrive& drive) { drive.write("CFG/bootcfg.003", "FILES=003\n"); },
       false,
       {"003"},
       0,
       "bootcfg.003 (now c:\\config.sys) ends its lines in LF alone, and DOS reads such a file "
       "as one line; convert bootcfg.003 with unix2dos and switch again"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SwitchDrive setup;
    c.change(setup.drive);
    std::string folder = c.inRoot ? setup.drive.root() : setup.drive.path("CFG");
    RunResult run = RunProgramIn(folder, setup.drive.root(), VORLSET_PATH, c.arguments, {}, "x\r");
    EXPECT_EQ(run.status, c.status);
    std::string line = c.line;
    if (std::size_t at = line.find("%C"); at != std::string::npos) line.replace(at, 2, folder);
    EXPECT_NE(run.error.find("vorlset: " + line + "\n"), std::string::npos) << run.error;
    // The DOS screen and report are as they were: the line is the host's alone.
    EXPECT_EQ(run.output.find("vorlset:"), std::string::npos);
  }
}

// DOS reads a text up to its first Ctrl-Z: a line feed alone behind it warns of nothing, in a
// boot file (read once for its names and its line ends) as in an INI file; one before it does,
// also where the blocks of the read cut the file between a CR and its LF.
TEST(WhatToFix, LineEndsAreJudgedUpToTheFirstCtrlZ) {
  const std::string longLine = "REM " + std::string(65536 - 5, 'x') + "\r\n";  // CR ends a block
  struct Case {
    const char* name;
    std::string bootexec;
    std::string winini;
    std::vector<std::string> warnedOf;  // the sources warned of
  } cases[] = {
      {"LF alone only behind a Ctrl-Z",
       "REM set 003\r\n" + kZ + "JUNK\n",
       "new winini\r\n" + kZ + "JUNK\n",
       {}},
      {"a CR LF across two blocks", longLine + "@ECHO OFF\r\n", "new winini\r\n", {}},
      {"LF alone before a Ctrl-Z",
       "REM set 003\n" + kZ,
       "new winini\n" + kZ + "\r\n",
       {"bootexec.003", "winini.003"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SwitchDrive setup;
    setup.drive.write("CFG/bootexec.003", c.bootexec);
    setup.drive.write("CFG/winini.003", c.winini);
    RunResult run = RunProgramIn(setup.drive.path("CFG"), setup.drive.root(), VORLSET_PATH,
                                 {"c:\\windows", "003"}, {}, "x\r");
    EXPECT_EQ(run.status, 0) << run.error;
    for (const char* source : {"bootexec.003", "winini.003"}) {
      bool expected = std::find(c.warnedOf.begin(), c.warnedOf.end(), source) != c.warnedOf.end();
      EXPECT_EQ(run.error.find(std::string(source) + " (now ") != std::string::npos, expected)
          << source << "\n"
          << run.error;
    }
  }
}

// A switch overwrites the only backups: a command line that DOS would never have run as
// typed is refused before anything is read or written, by the switch and by --dry-run alike.
TEST(Typos, ThatWouldCostTheBackupsEndWithStatus2BeforeAnything) {
  const std::string backslashTaken =
      "vorlset: C:WINDOWS has no backslash after its colon: the shell took the backslash; quote "
      "DOS paths: 'c:\\windows'\n";
  auto tooLong = [](int length) {
    return "vorlset: the command line is " + std::to_string(length) +
           " characters long, and a DOS command line holds at most 126: nothing was read or "
           "written\n";
  };
  const std::string fits = "c:\\" + std::string(119, 'W');  // with " 003": 126 characters
  struct Case {
    std::vector<std::string> arguments;
    std::string error;    // empty: not refused
    bool inRoot = false;  // run in C:\, where C:WINDOWS is the folder
  };
  const std::vector<Case> cases = {
      {{"c:windows", "003"}, backslashTaken},
      {{"c:windows", "003"}, "", true},
      {{"--dry-run", "c:windows", "003"}, backslashTaken},
      {{fits + "W", "003"}, tooLong(127)},
      {{"--dry-run", fits + "W", "003"}, tooLong(127)},
      {{std::string(61, 'A'), std::string(61, 'B'), "003"}, tooLong(127)},  // joined by blanks
      {{std::string(32760, 'W'), "003"}, tooLong(32764)},
      {{fits, "003"}, ""},
      {{"--dry-run", fits, "003"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments[0].substr(0, 20) + " (" + std::to_string(c.arguments.size()) + ")");
    SwitchDrive setup;
    RunResult run = RunProgramIn(c.inRoot ? setup.drive.root() : setup.drive.path("CFG"),
                                 setup.drive.root(), VORLSET_PATH, c.arguments, {}, "x\r");
    if (c.error.empty()) {
      EXPECT_NE(run.status, 2) << run.error;
      EXPECT_EQ(run.error.find("characters long"), std::string::npos) << run.error;
      EXPECT_EQ(run.error.find("has no backslash"), std::string::npos) << run.error;
      continue;
    }
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.error, c.error);
    EXPECT_EQ(run.output, "");  // no screen
    EXPECT_EQ(setup.drive.files(), setup.before);
  }
}

TEST(CommandCharacters, InAWorkingDirectoryStopTheIniSwitchBeforeItsFirstCopy) {
  SwitchDrive setup;
  setup.drive.write("CFG/bootcfg.001", "FILES=001\r\n");
  setup.drive.write("CFG/bootexec.001", "REM one\r\n");
  setup.drive.write("WINDOWS/TAZMIR.INI", "[System]\r\nWorkingDir=/B C:\\CFG\r\n");
  RunResult run = RunProgramIn(setup.drive.path("CFG"), setup.drive.root(), VORLSET_PATH,
                               {"c:\\windows", "001"});
  EXPECT_EQ(run.status, 64);
  EXPECT_TRUE(SameBytes(setup.drive.read("CONFIG.SYS"), "FILES=001\r\n" + kZ));  // switched before
  EXPECT_FALSE(setup.drive.exists("WINDOWS/WIN.00X"));
  EXPECT_EQ(setup.drive.read("WINDOWS/WIN.INI"), "old WIN\r\n");
}
