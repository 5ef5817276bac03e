// The options beside the DOS command line, end to end on a temporary drive.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <set>

#include "support/configuration_files.h"
#include "support/copy_pause.h"
#include "support/pty_session.h"
#include "support/same_bytes.h"
#include "support/temporary_drive.h"

namespace {

// The end-of-text byte that a switch leaves at the end of a live file. Kept files in CFG are
// written without it, so an expected live text is the kept text plus kZ.
const std::string kZ = "\x1a";
// SetUp gives entry n - 1 to configuration n, so the order is part of what the tests expect: entry
// 2, "CD-ROM", is what --list shows for 003 and what --diff finds in bootexec.003. Ten entries
// match the ten configurations.
const char* kDescriptions[] = {"Lean games", "Network",  "CD-ROM", "Windows", "Plain DOS",
                               "Memory",     "Printing", "Modem",  "Tools",   "Spare"};

// Splits at "\n" and drops it, but keeps a "\r" before it. A final "\n" adds no empty line, while
// an empty line in the middle is kept: "a\n\nb\n" gives "a", "" and "b". Empty text gives an empty
// vector, so a caller that indexes the result relies on the run having printed that many lines.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    // Text after the last "\n" still counts as a line. Here `start` then becomes size + 1, which
    // ends the loop.
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// Gives a test a drive with live files and ten kept configurations, and runs vorlset on it.
// googletest builds a new fixture object for each test, so what one test switches, deletes or
// overwrites is not seen by the next. Within one test, changes add up from run to run, which is
// why the tests take their snapshots with care.
class OptionsTest : public ::testing::Test {
 protected:
  // The REM line ends up in the configuration's bootexec file. It serves twice: --list takes the
  // description from it, and --diff and the switch tests recognise a configuration by it.
  void SetUp() override {
    WriteLiveFiles(drive);
    for (int n = 1; n <= 10; ++n)
      WriteConfiguration(drive, LevelCode(n), true,
                         "REM " + std::string(kDescriptions[n - 1]) + "\r\n");
  }
  // Starts vorlset in CFG, where the kept files lie, with the test drive as C:. Tests that need
  // another start folder, another drive C:, typed input or a wrapper program around vorlset call
  // RunProgramIn themselves.
  RunResult Run(const std::vector<std::string>& arguments,
                const std::vector<std::string>& environment = {}) {
    return RunProgramIn(drive.path("CFG"), drive.root(), VORLSET_PATH, arguments, environment);
  }
  // The live files as a switch to `level` leaves them.
  void MakeLive(const std::string& level) {
    // Copies the kept files as they are at this moment. A test that edits the configuration
    // `level` in CFG afterwards makes the live files differ from it, so call this first and edit
    // other configurations only.
    drive.write("CONFIG.SYS", drive.read("CFG/bootcfg." + level) + kZ);
    drive.write("AUTOEXEC.BAT", drive.read("CFG/bootexec." + level) + kZ);
    drive.write("WINDOWS/WIN.INI", drive.read("CFG/winini." + level) + kZ);
    drive.write("WINDOWS/SYSTEM.INI", drive.read("CFG/sysini." + level) + kZ);
    drive.write("WINDOWS/PROGMAN.INI", drive.read("CFG/progini." + level) + kZ);
  }
  TemporaryDrive drive;
};

}  // namespace

// Checks one table of command lines against exit status, both output streams and the drive. Usage
// errors end with status 2 and speak on standard error alone; help and version end with 0 and use
// standard output alone.
TEST_F(OptionsTest, HelpVersionAndUsageErrorsTouchNothing) {
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string outputHas;  // empty: no output at all
    std::string errorHas;   // empty: no error at all
  };
  // The rows pin how words are told apart: options are case-sensitive (--help works, --HELP is
  // unknown), a known option in a later place gets a message of its own, and an unknown one is
  // refused even when a valid level stands beside it.
  const std::vector<Case> cases = {
      {{"--help"}, 0, "--dry-run [DIR] NNN", ""},
      {{"-h"}, 0, "--dry-run [DIR] NNN", ""},
      {{"/?"}, 0, "--dry-run [DIR] NNN", ""},
      {{"--version"}, 0, "Vorlane Rev 6.0\nCopyright (C) 1994 Vorlane developers\n", ""},
      {{"--xxx"}, 2, "", "vorlset: unknown option '--xxx'"},
      {{"--HELP"}, 2, "", "unknown option '--HELP'"},
      {{"--", "003"}, 2, "", "unknown option '--'"},
      {{"--diff"}, 2, "", "usage: vorlset --diff [DIR] NNN"},
      {{"--restore", "a", "b"}, 2, "", "usage: vorlset --restore [DIR]"},
      // A typo never becomes a switch, whatever place it has.
      {{"-n", "002"}, 2, "", "vorlset: unknown option '-n'\nTry 'vorlset --help'"},
      {{"-list"}, 2, "", "vorlset: unknown option '-list'\n"},
      {{"-H"}, 2, "", "unknown option '-H'"},
      {{"-", "003"}, 2, "", "unknown option '-'"},
      {{"-h", "003"}, 2, "", "usage: vorlset -h"},
      {{"002", "--help"}, 2, "", "vorlset: the option '--help' must be the first word"},
      {{"c:\\windows", "003", "-v"}, 2, "", "unknown option '-v'"},
      {{"c:\\windows", "-n", "003"}, 2, "", "unknown option '-n'"},
      {{"--diff", "-n", "003"}, 2, "", "unknown option '-n'"},
      {{"--list", "--drives"}, 2, "", "the option '--drives' must be the first word"},
      {{"--save", "004", "-r"}, 2, "", "unknown option '-r'"},
  };
  // Taken once, before the loop: no case may change a file, so the same snapshot holds for all of
  // them.
  auto before = drive.files();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments[0]);
    RunResult run = Run(c.arguments);
    EXPECT_EQ(run.status, c.status);
    // An empty expectation needs its own branch: find("") succeeds at position 0 in whatever text
    // there is, so it would accept unexpected output.
    if (c.outputHas.empty())
      EXPECT_EQ(run.output, "");
    else
      EXPECT_NE(run.output.find(c.outputHas), std::string::npos) << run.output;
    if (c.errorHas.empty())
      EXPECT_EQ(run.error, "");
    else
      EXPECT_NE(run.error.find(c.errorHas), std::string::npos) << run.error;
    // The options end their lines in LF alone, unlike the switch's banner, which has CR LF.
    EXPECT_EQ(run.output.find('\r'), std::string::npos);
    EXPECT_TRUE(SameFiles(drive.files(), before));
  }
}

TEST_F(OptionsTest, HelpNamesEveryOptionAndExitStatus) {
  std::string help = Run({"--help"}).output;
  for (std::string word :
       {"--help", "--version", "--list [DIR]", "--diff [DIR] NNN", "--dry-run [DIR] NNN",
        "--restore [DIR]", "--drives", "--history [DIR]", "--undo [N] [DIR]",
        "--save NNN [DIR] [--as TEXT] [--replace]", "VORLANE_HISTORY", "VORLANE_DRIVE_",
        "VORLANE_DOSBOX_CONF", "COMSPEC", "VORLANE_RESTART"})
    EXPECT_NE(help.find(word), std::string::npos) << word;
  // The line feed and two spaces tie a number to the start of its line, and the space after it
  // ends the number: "\n  1 " is not satisfied by the line for 128+n.
  for (std::string status :
       {"\n  0 ", "\n  1 ", "\n  2 ", "\n  3 ", "\n  4 ", "\n  5-76 ", "\n  255 ", "\n  128+n "})
    EXPECT_NE(help.find(status), std::string::npos) << status;
}

TEST_F(OptionsTest, ListMarksTheLiveConfigurationAndWarns) {
  // Before the edits below, which leave 003 as it is, so that its row keeps the "*".
  MakeLive("003");
  drive.write("CFG/bootexec.005", "REM Plain DOS\n@ECHO OFF\n");  // LF alone
  // Byte 0x82 is é in code page 437, and the list is expected to print it as UTF-8. The comma ends
  // the description, so ", bar" is cut off and a warning quotes what is left.
  drive.write("CFG/bootexec.002", "rem Caf\x82, bar\r\n");        // code page 437, an item
  std::filesystem::remove(drive.path("CFG/bootexec.007"));
  std::filesystem::remove(drive.path("CFG/progini.008"));
  drive.write("FDCONFIG.SYS", "FILES=40\r\n");
  // Taken after the test's own edits, so the comparison at the end shows what the runs changed and
  // nothing else.
  auto before = drive.files();

  RunResult plain = Run({"--list"});
  EXPECT_EQ(plain.status, 0);
  EXPECT_EQ(plain.output,
            "001 - cewsp Lean games\n"
            "002 - cewsp Café\n"
            "003 * cewsp CD-ROM\n"
            "004 - cewsp Windows\n"
            "005 - cewsp Plain DOS@ECHO OFF\n"  // the lines run together
            "006 - cewsp Memory\n"
            "007 - c-wsp\n"
            "008 - cews- Modem\n"
            "009 - cewsp Tools\n"
            "010 - cewsp Spare\n");
  EXPECT_EQ(plain.error,
            "warning: bootexec.002: the description ends at the first comma: the list shows "
            "\"Café\"; put the line in double quotes\n"
            "warning: bootexec.005: lines end in LF alone, which DOS runs together into one "
            "line; convert the file with unix2dos\n"
            "warning: bootexec.007: missing: the list screen (vorlset alone) ends there with "
            "failure 53\n"
            "warning: C:\\FDCONFIG.SYS: exists: FreeDOS starts with it and does not read "
            "C:\\CONFIG.SYS\n");

  // With the Windows directory the INI files count too, 001's from the working directory.
  drive.write("WINDOWS/WIN.INI", "edited\r\n");
  RunResult windows = Run({"--list", "c:\\windows"});
  EXPECT_EQ(windows.status, 0);
  // The boot files still match 003. The edited WIN.INI alone takes the "*" away, because this run
  // names the Windows directory.
  EXPECT_EQ(Lines(windows.output)[2], "003 - cewsp CD-ROM");
  // Puts back the exact live text, Ctrl+Z included. The mark returns, and the final comparison
  // with `before` needs this file as it was.
  drive.write("WINDOWS/WIN.INI", drive.read("CFG/winini.003") + kZ);
  EXPECT_EQ(Lines(Run({"--list", "c:\\windows"}).output)[2], "003 * cewsp CD-ROM");
  // Moves 001's winini out of CFG to the top of the drive. Both forms of the list must then show
  // "-" in the third place, ce-sp. It has to be moved back before the final comparison.
  std::filesystem::rename(drive.path("CFG/winini.001"), drive.path("winini.001"));
  EXPECT_EQ(Lines(Run({"--list", "c:\\windows"}).output)[0], "001 - ce-sp Lean games");
  EXPECT_EQ(Lines(Run({"--list"}).output)[0], "001 - ce-sp Lean games");
  std::filesystem::rename(drive.path("winini.001"), drive.path("CFG/winini.001"));
  EXPECT_TRUE(SameFiles(drive.files(), before));
}

// The LF-only warning looks at what DOS reads of a file: from its first byte, and only up to
// its first Ctrl+Z.
TEST_F(OptionsTest, ListWarnsOfLineFeedsAloneUpToTheCtrlZ) {
  // The complete line for bootexec.006, so that a warning about another file or of another kind
  // cannot satisfy the check.
  const std::string kWarning =
      "warning: bootexec.006: lines end in LF alone, which DOS runs together into one line; "
      "convert the file with unix2dos\n";
  struct Case {
    std::string name, text;
    bool warned;
  };
  // The rows sit on the edges of the scan. In the first the LF is byte 0, with no byte before it
  // that could be a CR. In the second the lone LFs lie behind the Ctrl+Z, where DOS has stopped
  // reading. In the third the lone LF is the last byte that DOS reads.
  for (const Case& c : {Case{"a line feed first", "\nREM Memory\r\n", true},
                        Case{"line feeds after the Ctrl+Z", "REM Memory\r\n\x1a\n\nx\n", false},
                        Case{"a line feed just before the Ctrl+Z", "REM Memory\n\x1a", true},
                        Case{"CR LF throughout", "REM Memory\r\n@ECHO OFF\r\n", false}}) {
    SCOPED_TRACE(c.name);
    drive.write("CFG/bootexec.006", c.text);
    RunResult list = Run({"--list"});
    EXPECT_EQ(list.status, 0);
    // Compares presence with `warned`, so the rows that expect no warning are tested as strictly
    // as the others.
    EXPECT_EQ(list.error.find(kWarning) != std::string::npos, c.warned) << list.error;
  }
}

TEST_F(OptionsTest, ListEndsOneWithoutADriveItNeedsAndWarnsOnlyOfRealCuts) {
  drive.write("CFG/bootexec.004", "\"Windows, with sound\"\r\n");  // quoted: the comma stays
  RunResult quoted = Run({"--list"});
  EXPECT_EQ(quoted.status, 0);
  EXPECT_EQ(Lines(quoted.output)[3], "004 - cewsp Windows, with sound");
  // Empty standard error shows two things: the quoted comma brings no warning, and the drive as
  // SetUp leaves it brings none either.
  EXPECT_EQ(quoted.error, "");

  drive.write("NOIMAGE.IMG", "no FAT volume in here");
  struct Case {
    std::string driveC;
    std::vector<std::string> arguments;
    std::string warning;
    std::vector<std::string> environment;
  };
  // Two drives that do not exist and one whose image is refused. The rows differ in where C: lies
  // and in the variables they set, so the loop calls RunProgramIn; Run would fix C: to the test
  // drive.
  const std::vector<Case> cases = {
      {drive.root(), {"--list", "d:\\windows"}, "warning: drive D: does not exist", {}},
      {drive.root() + "/nowhere", {"--list"}, "warning: drive C: does not exist", {}},
      {drive.root(),
       {"--list", "d:\\windows"},
       "warning: drive D: is refused: its image's line says why",
       {"VORLANE_DRIVE_D=" + drive.path("NOIMAGE.IMG")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.warning);
    RunResult run =
        RunProgramIn(drive.path("CFG"), c.driveC, VORLSET_PATH, c.arguments, c.environment);
    // A drive that is needed but absent turns the status to 1, although the list is printed in
    // full. Other warnings, such as that of a missing tazmir.ini, leave it at 0.
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(Lines(run.output).size(), 10u) << run.output;  // the list itself still comes
    EXPECT_NE(run.error.find(c.warning), std::string::npos) << run.error;
    EXPECT_EQ(run.output.find("warning"), std::string::npos) << run.output;
  }
}

// The history of a drive C: that is not there: what places it says why.
TEST_F(OptionsTest, AMissingDriveIsExplainedByTheVariableThatPlacesIt) {
  drive.write("NOIMAGE.IMG", "no FAT volume in here");
  // Two ways for C: to be absent: a path that names nothing, and a file that is no disk image. The
  // message has to tell them apart and repeat the host path, so that the user sees which setting
  // to correct. The exact status is left open here.
  for (const auto& [place, why] : std::vector<std::pair<std::string, std::string>>{
           {drive.root() + "/nowhere", "drive C: does not exist: VORLANE_DRIVE_C=" + drive.root() +
                                           "/nowhere names no folder or usable disk image"},
           {drive.path("NOIMAGE.IMG"), "drive C: (" + drive.path("NOIMAGE.IMG") +
                                           ") was refused: the line on its image says why"}}) {
    RunResult run = RunProgramIn(drive.root(), place, VORLSET_PATH, {"--history"});
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.error.find(why), std::string::npos) << run.error;
  }
}

TEST_F(OptionsTest, ListWarnsOfASettingsFileThatASwitchCannotRead) {
  struct Case {
    const char* settings;  // nullptr: no settings file
    std::string warning;
  };
  const std::vector<Case> cases = {
      {nullptr,
       "warning: C:\\WINDOWS\\tazmir.ini: missing: a switch with this Windows "
       "directory ends with failure 53"},
      {"[System]\nWorkingDir=C:\\CFG\n", "warning: C:\\WINDOWS\\tazmir.ini: lines end in LF alone"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.warning);
    // Clears what SetUp or the round before left, so that the row with nullptr really runs without
    // a settings file.
    std::filesystem::remove(drive.path("WINDOWS/TAZMIR.INI"));
    if (c.settings) drive.write("WINDOWS/TAZMIR.INI", c.settings);
    RunResult run = Run({"--list", "c:\\windows"});
    // The list itself does not need a good settings file, so the problem is a warning and the
    // status stays 0.
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.error.find(c.warning), std::string::npos) << run.error;
  }
}

// Follows the statuses of --diff: 0 for no difference, 1 for a difference, 3 for a level that does
// not exist. The drive must come out as the test left it.
TEST_F(OptionsTest, DiffShowsWhatASwitchWouldChange) {
  MakeLive("003");
  auto before = drive.files();
  // The live files end in Ctrl+Z and the kept ones do not, yet the output is empty: the comparison
  // covers the text before that byte, or a finished switch would show as a difference in each
  // file.
  RunResult same = Run({"--diff", "c:\\windows", "003"});
  EXPECT_EQ(same.status, 0);
  EXPECT_EQ(same.output, "");

  // Without a Windows directory the two boot files alone are compared; no INI file appears in the
  // expected output. The CR of each DOS line stays in the diff's lines.
  RunResult boot = Run({"--diff", "002"});
  EXPECT_EQ(boot.status, 1);
  EXPECT_EQ(boot.output,
            "--- c:\\config.sys\n+++ bootcfg.002\n@@ -1 +1 @@\n-FILES=003\r\n+FILES=002\r\n"
            "--- c:\\autoexec.bat\n+++ bootexec.002\n@@ -1 +1 @@\n-REM CD-ROM\r\n"
            "+REM Network\r\n");

  // One file is missing on each side. A missing live file counts as empty, so the whole kept text
  // shows as added (-0,0 +1). A missing kept file also counts as empty, but its message adds that
  // the switch's copy would fail.
  std::filesystem::remove(drive.path("WINDOWS/WIN.INI"));
  std::filesystem::remove(drive.path("CFG/sysini.001"));
  RunResult windows = Run({"--diff", "c:\\windows", "001"});
  EXPECT_EQ(windows.status, 1);
  EXPECT_NE(windows.output.find("C:\\WINDOWS\\win.ini: no such file, taken as empty\n"
                                "--- C:\\WINDOWS\\win.ini\n+++ C:\\CFG\\winini.001\n"
                                "@@ -0,0 +1 @@\n+win 001\r\n"),
            std::string::npos)
      << windows.output;
  EXPECT_NE(windows.output.find("C:\\CFG\\sysini.001: no such file, taken as empty (the copy "
                                "would fail and change nothing)\n"),
            std::string::npos)
      << windows.output;
  EXPECT_EQ(Run({"--diff", "011"}).status, 3);
  // The test deleted these two itself. With them out of the snapshot, the comparison shows that
  // --diff neither created them again nor touched another file.
  before.erase("WINDOWS/WIN.INI");
  before.erase("CFG/sysini.001");
  EXPECT_TRUE(SameFiles(drive.files(), before));
}

// Three runs of the same diff: captured output has no escape byte, a terminal gets colour
// sequences, and a terminal with NO_COLOR set gets none. The added line must be readable on the
// screen in both terminal runs.
TEST_F(OptionsTest, DiffIsColouredOnATerminalOnly) {
  RunResult redirected = Run({"--diff", "002"});
  EXPECT_EQ(redirected.output.find('\x1b'), std::string::npos);
  PtySession session(VORLSET_PATH, {"--diff", "002"}, drive.path("CFG"),
                     {"VORLANE_DRIVE_C=" + drive.root()});
  EXPECT_EQ(session.waitForExit(), 1);
  EXPECT_NE(session.rawOutput().find("\x1b["), std::string::npos);
  EXPECT_NE(session.screenText().find("+FILES=002"), std::string::npos);
  PtySession plain(VORLSET_PATH, {"--diff", "002"}, drive.path("CFG"),
                   {"VORLANE_DRIVE_C=" + drive.root(), "NO_COLOR=1"});
  EXPECT_EQ(plain.waitForExit(), 1);
  EXPECT_EQ(plain.rawOutput().find('\x1b'), std::string::npos);
  EXPECT_NE(plain.screenText().find("+FILES=002"), std::string::npos);
}

// diff holds the run's ending signals until it has ended; then nothing more is shown, and the
// run ends with the signal. The pipe that the test reads slowly keeps diff running until then.
TEST_F(OptionsTest, ASignalWhileDiffRunsEndsTheRunOnceItHasEnded) {
  // Each text comes to 713,890 bytes: 24 fixed bytes a line plus the digits of its number. That is
  // below the 1,048,576 bytes up to which texts are shown, and far more than a pipe holds. Texts
  // over that limit would give one short line, and diff would not be kept waiting.
  std::string live, configuration;
  for (int line = 0; line < 25000; ++line) {  // 0.7 MiB: shown line by line
    live += "DEVICE=C:\\DOS\\LIVE" + std::to_string(line) + ".SYS\r\n";
    configuration += "DEVICE=C:\\DOS\\KEPT" + std::to_string(line) + ".SYS\r\n";
  }
  drive.write("CONFIG.SYS", live);
  drive.write("CFG/bootcfg.002", configuration);
  int output[2];
  ASSERT_EQ(pipe(output), 0);
  // Spawned by hand because the test needs the process id and control over how fast the output is
  // read; Run returns when the program has already ended.
  std::vector<std::string> words{VORLSET_PATH, "--diff", "002"};
  // This list is the child's whole environment, so PATH has to be in it for programs to be found
  // by name.
  std::vector<std::string> entries{"VORLANE_DRIVE_C=" + drive.root(), "PATH=/usr/bin:/bin"};
  // Must come before the pointers are taken below. An entry added later could make the vector move
  // its strings, and envp would point at freed memory.
  AddTestHistory(entries);
  std::vector<char*> argv, envp;
  for (std::string& word : words) argv.push_back(word.data());
  for (std::string& entry : entries) envp.push_back(entry.data());
  argv.push_back(nullptr);
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, output[1], 1);
  // The child needs no read end. If it kept one, the pipe would still have a reader after the test
  // closed its own, and a writer could wait there forever.
  posix_spawn_file_actions_addclose(&actions, output[0]);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addchdir_np(&actions, drive.path("CFG").c_str());
  pid_t child = -1;
  ASSERT_EQ(posix_spawn(&child, VORLSET_PATH, &actions, nullptr, argv.data(), envp.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  // The test's own copy of the write end has to go: read() reports the end of the output when the
  // last writer has closed, so the loop below would otherwise never finish.
  close(output[1]);
  // The diff's first bytes: it runs, and its output, far more than the pipe holds, keeps it
  // running until the test reads the rest.
  std::string shown(4096, '\0');
  // Blocks until the first bytes arrive, which shows that the diff is under way when the signal is
  // sent. At most 4096 bytes are taken, so the pipe soon fills again.
  ssize_t got = read(output[0], shown.data(), shown.size());
  ASSERT_GT(got, 0);
  shown.resize(static_cast<std::size_t>(got));
  kill(child, SIGTERM);
  char buffer[65536];
  // Drains the pipe before waitpid. The other way round both sides would wait: the child for room
  // in the pipe, the test for the child's end.
  while ((got = read(output[0], buffer, sizeof buffer)) > 0)
    shown.append(buffer, static_cast<std::size_t>(got));
  close(output[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // The run has to end by an exit of its own with status 128 + 15 = 143, not be ended by the
  // signal directly.
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM);
  // The last added line shows that the first file's diff came out whole despite the signal. The
  // name of the second file must be absent, since no further comparison may start.
  EXPECT_NE(shown.find("+DEVICE=C:\\DOS\\KEPT24999.SYS"), std::string::npos);
  EXPECT_EQ(shown.find("bootexec.002"), std::string::npos);  // the next file's diff
}

// Memory is measured by scripts/bench; this only shows that no option holds a 2 GiB file: each
// runs with an address space far smaller than the file. (The sanitizers reserve more address
// space than that for themselves.)
TEST_F(OptionsTest, NoOptionHoldsAWholeFile) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "the address space of a sanitized build is no measure";
#endif
  // Grows the live file to 2,147,483,648 bytes, the new part reading as zeros. The text up to
  // "FILES=" is shared with bootcfg.002, six bytes, so the first difference is byte 7, as the
  // --diff row expects.
  std::filesystem::resize_file(drive.path("CONFIG.SYS"), 2ULL << 30);  // sparse
  std::string conf = drive.path("dosbox.conf");
  std::ofstream(conf) << "[autoexec]\nmount d /x";
  std::filesystem::resize_file(conf, 2ULL << 30);
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string outputHas;
  };
  const std::vector<Case> cases = {
      {{"--list"}, 0, "001 - cewsp Lean games\n"},
      {{"--diff", "002"},
       1,
       "c:\\config.sys and bootcfg.002 differ from byte 7 on: 2147483648 bytes"},
      {{"--drives"}, 0, "line 2 is longer than the 4096 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments[0]);
    // prlimit sets the limit and then starts vorlset under it. 268,435,456 bytes are 256 MiB, an
    // eighth of the file, so reading or mapping the file whole would fail.
    std::vector<std::string> arguments = {"--as=268435456", VORLSET_PATH};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    RunResult run = RunProgramIn(drive.path("CFG"), drive.root(), "/usr/bin/prlimit", arguments,
                                 {"VORLANE_DOSBOX_CONF=" + conf});
    EXPECT_EQ(run.status, c.status) << run.output << run.error;
    EXPECT_NE(run.output.find(c.outputHas), std::string::npos) << run.output;
  }
}

TEST_F(OptionsTest, DiffOfTextsTooLongToShowSaysWhereAndHowMuchTheyDiffer) {
  std::string huge = "FILES=002\r\n";
  // Keeps the 11 bytes of bootcfg.002 and adds x up to 3 * 1,048,576 + 5 = 3,145,733 bytes. The
  // kept text ends where the x begins, so the first difference is byte 12.
  huge.resize(3 * 1024 * 1024 + 5, 'x');
  drive.write("CONFIG.SYS", huge);
  // Up to the Ctrl+Z this equals bootexec.002. The 2 MiB behind it must count neither as a
  // difference nor towards the length that is too long to show.
  drive.write("AUTOEXEC.BAT", "REM Network\r\n\x1a" + std::string(2 * 1024 * 1024, 'z'));
  RunResult run = Run({"--diff", "002"});
  EXPECT_EQ(run.status, 1);
  // What lies after a Ctrl-Z is no part of the text: the AUTOEXEC.BAT pair is the same.
  EXPECT_EQ(run.output,
            "c:\\config.sys and bootcfg.002 differ from byte 12 on: 3145733 bytes against 11 "
            "up to the first Ctrl-Z (too long to show: texts of up to 1048576 bytes are shown)\n");
}

// The lines that --dry-run prints are those that the switch itself hands over.
TEST_F(OptionsTest, DryRunPrintsTheSwitchsLinesAndRunsNothing) {
  drive.write("TAZMIR.INI", "[System]\r\nWorkingDir=C:\\CFG\r\n");
  struct Case {
    std::vector<std::string> arguments;
    int status;  // the dry run's, and the switch's when every copy works
  };
  // The rows cover switches that run (0), words that are no level (3), Windows directories that
  // are not found (76) and names that are refused (64). The refused ones matter as much: there
  // neither run may produce a copy line.
  const std::vector<Case> cases = {
      {{"003"}, 0},
      {{"c:\\windows", "001"}, 0},
      {{"c:\\windows", "010"}, 0},
      {{"011"}, 3},
      {{"12"}, 3},
      {{"0011"}, 3},
      {{"c:\\nowhere", "002"}, 76},
      {{"C:\\Windows004"}, 76},
      {{"c:\\win|dows", "002"}, 64},
      {{"c:/windows", "002"}, 64},
  };
  std::string log = drive.path("commands.log");
  // An interpreter that writes the commands it is given to `log`. It is created before the
  // snapshot below, so that it does not count as a change.
  std::string recorder = WriteRecordingInterpreter(drive.root(), log);
  auto before = drive.files();
  for (const auto& [arguments, status] : cases) {
    SCOPED_TRACE(arguments[0]);
    std::vector<std::string> dryArguments = {"--dry-run"};
    dryArguments.insert(dryArguments.end(), arguments.begin(), arguments.end());
    // The dry run gets the recorder too. If it ran a command after all, commands.log would appear
    // on the drive.
    RunResult dry = Run(dryArguments, {"COMSPEC=" + recorder});
    EXPECT_FALSE(drive.exists("commands.log")) << "the dry run ran a command";
    EXPECT_TRUE(SameFiles(drive.files(), before));

    RunResult real = Run(arguments, {"COMSPEC=" + recorder});
    // A switch that is refused before its first copy leaves no log, which counts as an empty list
    // of commands.
    std::string handedOver = drive.exists("commands.log") ? drive.read("commands.log") : "";
    // The next round takes the existence of the log as proof that the dry run ran something, so it
    // must start without one.
    std::filesystem::remove(log);
    std::string printed;
    // The dry run prints other text as well; the copy lines alone are compared. Lines() removed
    // the line feeds, so each is put back to match the log byte for byte.
    for (const std::string& line : Lines(dry.output))
      if (line.rfind("copy ", 0) == 0) printed += line + "\n";
    EXPECT_EQ(printed, handedOver);
    EXPECT_EQ(dry.status, status);
    EXPECT_EQ(real.status, status);
  }
}

TEST_F(OptionsTest, RestoreTwiceGivesBackTheFirstState) {
  // The switch makes the .00X backups that a restore swaps with the live files. If it failed, the
  // checks below would say nothing about the restore.
  ASSERT_EQ(Run({"c:\\windows", "002"}).status, 0);
  auto switched = drive.files();
  RunResult restored = Run({"--restore", "c:\\windows"});
  EXPECT_EQ(restored.status, 0);
  EXPECT_EQ(restored.output,
            "swapped C:\\CONFIG.SYS and C:\\CONFIG.00X\n"
            "swapped C:\\AUTOEXEC.BAT and C:\\AUTOEXEC.00X\n"
            "swapped C:\\WINDOWS\\WIN.INI and C:\\WINDOWS\\WIN.00X\n"
            "swapped C:\\WINDOWS\\SYSTEM.INI and C:\\WINDOWS\\SYSTEM.00X\n"
            "swapped C:\\WINDOWS\\PROGMAN.INI and C:\\WINDOWS\\PROGMAN.00X\n");
  EXPECT_TRUE(SameBytes(drive.read("CONFIG.SYS"), "FILES=20\r\n" + kZ));
  // One Ctrl+Z, as the switch left it: a swap exchanges whole files and adds no second one. This
  // is also why a second restore can give back the state exactly.
  EXPECT_TRUE(SameBytes(drive.read("CONFIG.00X"), "FILES=002\r\n" + kZ));
  EXPECT_TRUE(SameBytes(drive.read("WINDOWS/WIN.INI"), "old win\r\n" + kZ));
  EXPECT_TRUE(SameBytes(drive.read("WINDOWS/WIN.00X"), "win 002\r\n" + kZ));
  EXPECT_EQ(Run({"--restore", "c:\\windows"}).status, 0);
  EXPECT_TRUE(SameFiles(drive.files(), switched));
}

// A missing backup is no failure of a swap: that pair is passed over and the others stay swapped,
// with status 1 to tell of it. Compare the next test, where a swap that fails undoes those before
// it.
TEST_F(OptionsTest, RestoreLeavesAFileWithoutBackupAlone) {
  ASSERT_EQ(Run({"c:\\windows", "002"}).status, 0);
  std::filesystem::remove(drive.path("WINDOWS/PROGMAN.00X"));
  RunResult run = Run({"--restore", "c:\\windows"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.output.find("left alone: C:\\WINDOWS\\PROGMAN.INI has no backup "
                            "C:\\WINDOWS\\PROGMAN.00X\n"),
            std::string::npos)
      << run.output;
  EXPECT_TRUE(SameBytes(drive.read("WINDOWS/PROGMAN.INI"), "progman 002\r\n" + kZ));
  EXPECT_TRUE(
      SameBytes(drive.read("WINDOWS/WIN.INI"), "old win\r\n" + kZ));  // the others are swapped
}

TEST_F(OptionsTest, ARestoreThatCannotSwapAPairSwapsBackThoseBeforeIt) {
  ASSERT_EQ(Run({"c:\\windows", "002"}).status, 0);
  auto switched = drive.files();
  // Takes away the write permission of the fourth pair's backup. Three pairs are already swapped
  // when the restore reaches it, so the expected output shows those three undone in reverse order,
  // and the fifth pair, PROGMAN, is not mentioned.
  std::filesystem::permissions(drive.path("WINDOWS/SYSTEM.00X"),
                               std::filesystem::perms::owner_read);
  RunResult run = Run({"--restore", "c:\\windows"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.output,
            "swapped C:\\CONFIG.SYS and C:\\CONFIG.00X\n"
            "swapped C:\\AUTOEXEC.BAT and C:\\AUTOEXEC.00X\n"
            "swapped C:\\WINDOWS\\WIN.INI and C:\\WINDOWS\\WIN.00X\n"
            "not swapped: C:\\WINDOWS\\SYSTEM.00X: access denied\n"
            "swapped back C:\\WINDOWS\\WIN.INI and C:\\WINDOWS\\WIN.00X: the restore changes all "
            "or nothing\n"
            "swapped back C:\\AUTOEXEC.BAT and C:\\AUTOEXEC.00X: the restore changes all or "
            "nothing\n"
            "swapped back C:\\CONFIG.SYS and C:\\CONFIG.00X: the restore changes all or nothing\n");
  EXPECT_EQ(drive.files(), switched);  // no journal or hold file either
}

// Kills and signals at random moments of a restore; the next run of any kind finishes it, so
// that every live file comes from one state and every backup from the other.
TEST_F(OptionsTest, ARestoreCutShortAnywhereEndsAsOneChange) {
  const std::size_t kSize = 256 * 1024;  // large enough that a kill lands inside a swap
  // Builds a text from the file's name and the offset of each line: "CONFIG.SYS 0", then
  // "CONFIG.SYS 14", since the first line is 14 bytes with its CR LF. Texts of different names
  // differ, and a shortened or mixed one equals none of them, so a content tells which file it
  // came from.
  auto content = [&](const std::string& name) {
    std::string text;
    while (text.size() < kSize) text += name + " " + std::to_string(text.size()) + "\r\n";
    return text;
  };
  const std::vector<std::pair<std::string, std::string>> pairs = {
      {"CONFIG.SYS", "CONFIG.00X"},
      {"AUTOEXEC.BAT", "AUTOEXEC.00X"},
      {"WINDOWS/WIN.INI", "WINDOWS/WIN.00X"},
      {"WINDOWS/SYSTEM.INI", "WINDOWS/SYSTEM.00X"},
      {"WINDOWS/PROGMAN.INI", "WINDOWS/PROGMAN.00X"}};
  // 1 when every pair is swapped, 0 when every pair is as it was, -1 for a mixed set.
  auto setState = [&](const TemporaryDrive& on) {
    int swapped = 0, asItWas = 0;
    for (const auto& [live, backup] : pairs) {
      std::pair<std::string, std::string> now{on.read(live), on.read(backup)};
      swapped += now == std::pair{content(backup), content(live)};
      asItWas += now == std::pair{content(live), content(backup)};
    }
    // Five is the number of pairs and has to follow `pairs`. Two swapped and three untouched give
    // -1; so does a pair caught halfway, which counts on neither side.
    return swapped == 5 ? 1 : asItWas == 5 ? 0 : -1;
  };
  // The list screen's road (vorlset alone) too, given a key.
  const std::vector<std::vector<std::string>> nextRuns = {
      {"--restore", "c:\\windows"}, {"--list"}, {"--diff", "001"}, {}};
  // CFG is created empty: the runs here work on the live files and backups, not on kept
  // configurations.
  auto fill = [&](const TemporaryDrive& on) {
    for (const auto& [live, backup] : pairs) {
      on.write(live, content(live));
      on.write(backup, content(backup));
    }
    on.makeFolder("CFG");
  };
  CopyPause pause;
  TemporaryDrive logs;  // each run's standard error: of this test alone, never on the drive
  // Starts a restore and returns without waiting for it. The environment holds the three entries
  // below and nothing else. If the spawn fails the result is -1, and callers must stop there:
  // kill(-1, ...) would signal every process the user may signal.
  auto start = [&](const TemporaryDrive& on, const std::string& errors) {
    std::string program = VORLSET_PATH, option = "--restore", windows = "c:\\windows";
    char* argv[] = {program.data(), option.data(), windows.data(), nullptr};
    std::string driveEntry = "VORLANE_DRIVE_C=" + on.root();
    std::string historyEntry = "VORLANE_HISTORY=" + TestHistoryFolder();
    std::string pauseEntry = pause.environmentEntry();
    char* envp[] = {driveEntry.data(), historyEntry.data(), pauseEntry.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addchdir_np(&actions, on.root().c_str());
    pid_t child = -1;
    EXPECT_EQ(posix_spawn(&child, program.c_str(), &actions, nullptr, argv, envp), 0);
    posix_spawn_file_actions_destroy(&actions);
    return child;
  };
  // Every copy the restore makes waits, its temporary whole; those made with the journal
  // written are its swaps' steps.
  std::vector<bool> journalAtCopy;
  {
    TemporaryDrive timed;
    fill(timed);
    std::string errors = logs.path("errors-timed");
    pid_t child = start(timed, errors);
    ASSERT_GT(child, 0);
    // next() gives true while a copy waits and false once the run makes no more. The journal is
    // looked for before the release, while the copy stands still; afterwards the answer could
    // already have changed.
    while (pause.next(child)) {
      journalAtCopy.push_back(timed.exists("RESTORE.00Y"));
      pause.release();
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::filesystem::remove(errors);
  }
  // Turns the flags into copy numbers counted from 0: false, true, true gives 1 and 2.
  std::vector<int> swapSteps;
  for (std::size_t copy = 0; copy < journalAtCopy.size(); ++copy)
    if (journalAtCopy[copy]) swapSteps.push_back(static_cast<int>(copy));
  // At least three copies for each of the five pairs, so 15. With fewer, the kills below would not
  // reach the steps between the halves of a swap.
  ASSERT_GE(swapSteps.size(), 3 * pairs.size()) << "the swaps' copies do not wait";
  // A fixed seed, so a failing round comes up again with the same choices on the next run.
  std::mt19937 random(20261222);
  std::uniform_int_distribution<int> anyCopy(0, static_cast<int>(journalAtCopy.size()) - 1);
  std::uniform_int_distribution<std::size_t> anyStep(0, swapSteps.size() - 1);
  // How many rounds left a journal, left a mixed set, and left a mixed set that SIGTERM's message
  // explained. They are tested after the loop.
  int cutShort = 0, mixedBeforeNext = 0, told = 0;
  for (int round = 0; round < 48; ++round) {
    // SIGKILL cuts a swap short; SIGTERM waits until the pair in hand is whole.
    int signal = round % 2 ? SIGTERM : SIGKILL;
    // The signal changes with each round and the next run with every second one, so the pattern
    // repeats after eight rounds. Round 5, for example, is SIGTERM at a step of the swaps,
    // followed by --diff. --restore and --diff follow stops among the swaps, --list and vorlset
    // alone follow stops at any copy.
    const std::vector<std::string>& next = nextRuns[(round / 2) % nextRuns.size()];
    std::string nextName = next.empty() ? "vorlset alone" : next[0];
    // Half the rounds at a step of the swaps, the others at any copy or after the last.
    bool amongSwaps = round % 4 < 2;
    // The added 1 moves past the last copy when anyCopy gave the last one. No copy then has the
    // number `at`, and the signal is sent after the loop.
    int at =
        amongSwaps ? swapSteps[anyStep(random)] : anyCopy(random) + (random() % 8 == 0 ? 1 : 0);
    SCOPED_TRACE(std::to_string(round) +
                 (signal == SIGTERM ? " SIGTERM, then " : " SIGKILL, then ") + nextName +
                 " at copy " + std::to_string(at));
    TemporaryDrive killed;
    fill(killed);
    std::string errors = logs.path("errors-" + std::to_string(round));
    pid_t child = start(killed, errors);
    ASSERT_GT(child, 0);
    bool signalled = false;
    for (int copy = 0; pause.next(child); ++copy) {
      if (copy == at) {
        // Sent before the release, so it reaches the run while the copy is still waiting with its
        // temporary whole.
        kill(child, signal);
        signalled = true;
      }
      pause.release();  // a killed copy lets go of nothing: its run is gone
      // After SIGKILL no further copy will come. After SIGTERM the run finishes the pair in hand,
      // and its remaining copies wait too: the loop must go on releasing them, or the run would
      // never end.
      if (signalled && signal == SIGKILL) break;
    }
    // Reached without a signal when the run made fewer copies than `at`. It may have ended
    // already, but it has not been waited for yet, so its process id cannot belong to another
    // process.
    if (!signalled) kill(child, signal);
    int status = 0;
    waitpid(child, &status, 0);
    std::string said;
    {
      std::ifstream in(errors);
      said.assign(std::istreambuf_iterator<char>(in), {});
    }
    std::filesystem::remove(errors);

    // No content is lost, whatever the moment.
    std::multiset<std::string> onDrive;
    // Collects texts without their names: in the middle of a swap a text may lie in a hold file
    // rather than under either name of its pair. What counts here is that all ten are still
    // somewhere.
    for (const auto& [name, text] : killed.files()) onDrive.insert(text);
    for (const auto& [live, backup] : pairs) {
      EXPECT_TRUE(onDrive.count(content(live))) << live << " lost";
      EXPECT_TRUE(onDrive.count(content(backup))) << backup << " lost";
    }
    // The state as the signal left it. It has to be read before the next run, which repairs it.
    int before = setState(killed);
    mixedBeforeNext += before == -1;
    if (killed.exists("RESTORE.00Y")) ++cutShort;
    if (signal == SIGTERM) {
      // Ended by the signal itself only before the restore began or after it ended.
      if (WIFSIGNALED(status)) {
        EXPECT_NE(before, -1) << "ended by the signal in the middle of a restore";
        EXPECT_FALSE(killed.exists("RESTORE.00Y"));
      } else {
        int code = WEXITSTATUS(status);
        // 0 when the restore had finished before the signal took effect, 143 when it stopped
        // because of it.
        EXPECT_TRUE(code == 0 || code == 128 + SIGTERM) << code;
      }
      if (before == -1) {
        // A cut-short restore names the pairs it swapped, and only those.
        ++told;
        std::size_t from = said.find(": swapped "), to = said.find("; not swapped ");
        // Must end the test here when a phrase is missing: the positions are used to cut the
        // message, and npos would make substr throw or take the wrong part.
        ASSERT_TRUE(from != std::string::npos && to != std::string::npos) << said;
        // The part between the two phrases, so that a pair listed as not swapped is not found here
        // by mistake.
        std::string swappedList = said.substr(from, to - from);
        for (const auto& [live, backup] : pairs) {
          std::string dosLive = "C:\\" + live;
          std::replace(dosLive.begin(), dosLive.end(), '/', '\\');
          bool nowSwapped = killed.read(live) == content(backup);
          // The " and" ties the match to the live name at the head of a pair. WINDOWS/WIN.INI is
          // looked for as C:\WINDOWS\WIN.INI followed by " and", and must be there exactly when
          // that file now holds its backup's text.
          EXPECT_EQ(swappedList.find(dosLive + " and") != std::string::npos, nowSwapped)
              << dosLive << " in: " << said;
        }
      }
    }

    // The key is for the list screen of vorlset alone. This run uses no pause, so its copies do
    // not wait.
    RunResult after = RunProgramIn(killed.root(), killed.root(), VORLSET_PATH, next, {}, "\r");
    // Both whole states pass: the next run may complete the swaps or, being a restore itself, swap
    // once more. A mixed set is the failure.
    EXPECT_NE(setState(killed), -1) << "a mixed set after " << nextName << ": " << after.error;
    for (const auto& [name, text] : killed.files())
      EXPECT_TRUE(name.find(".00Y") == std::string::npos) << name << " left behind";
  }
  // Without these the test could pass although the signals missed the swaps throughout, for
  // instance after a change in the number of copies.
  EXPECT_GT(cutShort, 0);
  EXPECT_GT(mixedBeforeNext, 0);
  EXPECT_GT(told, 0);
}

// One run that brings together the variable, two configuration files and a missing third. The
// expected text names the file and line of each entry, so a line added to the files below shifts
// the numbers.
TEST_F(OptionsTest, DrivesComeFromDosboxConfigurationFiles) {
  drive.makeFolder("home/dos d");
  drive.makeFolder("start/e");
  drive.makeFolder("conf");
  std::string first = drive.path("conf/dosbox.conf"), second = drive.path("conf/games.conf");
  std::ofstream(first) << "[sdl]\nfullscreen=false\n\n[autoexec]\n# drives\n"
                       << "mount c \"" << drive.root() << "\"\n"
                       << "@MOUNT D: \"~/dos d\"\n"
                       << "mount e /nowhere\n"
                       << "mount f /media/cdrom -t cdrom\n";
  std::ofstream(second) << "[autoexec]\r\nmount e e\r\nimgmount g game.iso\r\n";
  std::vector<std::string> environment = {
      "HOME=" + drive.path("home"),
      "VORLANE_DOSBOX_CONF=" + first + ":" + second + ":" + drive.path("conf/missing.conf"),
      "VORLANE_DOSBOX_DIR=" + drive.path("start")};  // relative paths: from here, not conf/
  RunResult run = RunProgramIn(
      drive.path("CFG"), drive.root(), "/usr/bin/env",
      {"-u", "VORLANE_DRIVE_C", "VORLANE_DRIVE_D=" + drive.path("CFG"), VORLSET_PATH, "--drives"},
      environment);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output,
            "C: " + drive.root() + "  (" + first + ", line 6)\n" + "D: " + drive.path("CFG") +
                "  (VORLANE_DRIVE_D)\n" + "E: " + drive.path("start") + "/e  (" + second +
                ", line 2)\n" + "note: " + first + ", line 7: D: " + drive.path("home") +
                "/dos d not taken: VORLANE_DRIVE_D is set\n" + "note: " + first +
                ", line 9: F: CD-ROM /media/cdrom gives no drive here\n" + "note: " + second +
                ", line 3: G: CD-ROM image " + drive.path("start") +
                "/game.iso gives no drive here\n" + "note: " + drive.path("conf/missing.conf") +
                ": cannot be read (named in VORLANE_DOSBOX_CONF)\n" + "current: D:\\\n");

  // The switch uses a drive C: that only the DOSBox configuration names.
  RunResult switched = RunProgramIn(drive.path("CFG"), drive.root(), "/usr/bin/env",
                                    {"-u", "VORLANE_DRIVE_C", VORLSET_PATH, "004"}, environment);
  EXPECT_EQ(switched.status, 0) << switched.output;
  EXPECT_TRUE(SameBytes(drive.read("CONFIG.SYS"), "FILES=004\r\n" + kZ));
}

// DOSBox takes a relative mount path from the folder it starts in, never from the
// configuration file's folder; unknown, the line gives no drive and every road names the
// variable that tells it.
TEST_F(OptionsTest, RelativeDosboxMountsComeFromTheFolderDosboxStartsIn) {
  std::filesystem::path root(drive.root());
  std::string conf = drive.path("conf/dosbox.conf");
  drive.makeFolder("conf");
  // Mounts the drive by the last part of its path. That leads to the drive from its parent folder,
  // and not from conf/, where the configuration file lies.
  std::ofstream(conf) << "[autoexec]\nmount c " << root.filename().string() << "\n";
  std::vector<std::string> environment = {"VORLANE_DOSBOX_CONF=" + conf};
  // Runs vorlset with C: known from the configuration file alone. An empty startFolder leaves
  // VORLANE_DOSBOX_DIR unset, which is the case of the unknown start folder.
  auto run = [&](const std::vector<std::string>& arguments, const std::string& startFolder) {
    std::vector<std::string> command = {"-u", "VORLANE_DRIVE_C"};
    if (!startFolder.empty()) command.push_back("VORLANE_DOSBOX_DIR=" + startFolder);
    command.push_back(VORLSET_PATH);
    command.insert(command.end(), arguments.begin(), arguments.end());
    return RunProgramIn(drive.path("CFG"), drive.root(), "/usr/bin/env", command, environment);
  };
  std::string parent = root.parent_path().string();
  RunResult drives = run({"--drives"}, parent);
  EXPECT_EQ(drives.status, 0);
  // rfind with position 0 looks at the start of the text alone, so 0 means that the output begins
  // with this line.
  EXPECT_EQ(drives.output.rfind(
                "C: " + parent + "/" + root.filename().string() + "  (" + conf + ", line 2)\n", 0),
            0u)
      << drives.output;
  RunResult switched = run({"004"}, parent);
  EXPECT_EQ(switched.status, 0) << switched.output << switched.error;
  EXPECT_TRUE(SameBytes(drive.read("CONFIG.SYS"), "FILES=004\r\n" + kZ));

  // Taken after the switch to 004, which did change the drive. From here on the runs lack a drive
  // C: and may change nothing.
  auto before = drive.files();
  RunResult unknown = run({"--drives"}, "");
  EXPECT_EQ(unknown.status, 0);
  EXPECT_NE(unknown.output.rfind("no drive letters", 0), std::string::npos) << unknown.output;
  EXPECT_NE(unknown.output.find("note: " + conf + ", line 2: C: " + root.filename().string() +
                                " (a relative path, which DOSBox takes from the folder it "
                                "starts in: set VORLANE_DOSBOX_DIR to that folder)"),
            std::string::npos)
      << unknown.output;
  for (const std::vector<std::string>& arguments :
       std::vector<std::vector<std::string>>{{"002"}, {"--history"}, {"--restore"}}) {
    SCOPED_TRACE(arguments[0]);
    RunResult refused = run(arguments, "");
    EXPECT_NE(refused.status, 0);
    EXPECT_NE(refused.error.find("drive C: does not exist: " + conf +
                                 ", line 2 mounts C: at the "
                                 "relative path " +
                                 root.filename().string()),
              std::string::npos)
        << refused.error;
    EXPECT_NE(refused.error.find("set VORLANE_DOSBOX_DIR"), std::string::npos) << refused.error;
    EXPECT_EQ(drive.files(), before);
  }
}

// An option that reads tazmir.ini names it, as the switch does, when it is not there.
TEST_F(OptionsTest, EveryOptionThatReadsTheSettingsFileNamesItWhenItIsMissing) {
  std::filesystem::remove(drive.path("WINDOWS/TAZMIR.INI"));
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string line;
  };
  const std::string named = "vorlset: C:\\WINDOWS holds no tazmir.ini\n";
  // Three options end with 53 and the same line; --list goes on with a warning and status 0. The
  // --save row carries --replace, and the drive must still be unchanged afterwards.
  const std::vector<Case> cases = {
      {{"--dry-run", "c:\\windows", "003"}, 53, named},
      {{"--diff", "c:\\windows", "003"}, 53, named},
      {{"--save", "004", "c:\\windows", "--replace"}, 53, named},
      {{"--list", "c:\\windows"}, 0, "warning: C:\\WINDOWS\\tazmir.ini: missing"},
  };
  auto before = drive.files();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments[0]);
    RunResult run = Run(c.arguments);
    EXPECT_EQ(run.status, c.status);
    EXPECT_NE(run.error.find(c.line), std::string::npos) << run.error;
    EXPECT_EQ(drive.files(), before);
  }
}

// --dry-run ends as the switch it shows would: the same status and the same line on standard
// error when the configuration's files are not where the run looks.
// What the switch refuses before its first command the options refuse with the switch's report
// as their last output, and change nothing.
TEST_F(OptionsTest, OptionsEndWithTheSwitchsReportOnAWindowsDirectoryItRefuses) {
  struct Case {
    std::vector<std::string> arguments;
    std::string workingDir;  // in TAZMIR.INI
    // Differs with the name that is refused: 0702 in the rows with a bad Windows directory, 0701
    // in those with a bad working directory.
    const char* address;
  };
  const std::vector<Case> cases = {
      {{"--diff", "c:\\win|dows", "003"}, "C:\\CFG", "0702"},
      {{"--save", "003", "c:\\win|dows"}, "C:\\CFG", "0702"},
      {{"--dry-run", "c:\\win|dows", "003"}, "C:\\CFG", "0702"},
      {{"--check", "c:\\win|dows", "003"}, "C:\\CFG", "0702"},
      // The working directory: 001 alone reads it.
      {{"--diff", "c:\\windows", "001"}, "/B C:\\CFG", "0701"},
      {{"--save", "001", "c:\\windows"}, "/B C:\\CFG", "0701"},
      {{"--dry-run", "c:\\windows", "001"}, "/B C:\\CFG", "0701"},
      {{"--list", "c:\\windows"}, "/B C:\\CFG", "0701"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments[0] + " " + c.workingDir);
    // Written before the snapshot of its round, so that the test's own change is not taken for one
    // of the run.
    drive.write("WINDOWS/TAZMIR.INI", "[System]\r\nWorkingDir=" + c.workingDir + "\r\n");
    auto before = drive.files();
    RunResult run = Run(c.arguments);
    EXPECT_EQ(run.status, 64) << run.error;
    std::string report =
        "\r\nBad file name in module VORLSET  at address 1F3A:" + std::string(c.address) + "\r\n";
    // Stops the test when the output is shorter than the report. The subtraction below is unsigned
    // and would wrap round to a huge position.
    ASSERT_GE(run.output.size(), report.size()) << run.output;
    EXPECT_EQ(run.output.substr(run.output.size() - report.size()), report) << run.output;
    // No line about the INI files may come before the refusal, so a copy to win.00x must not be
    // shown.
    EXPECT_EQ(run.output.find("win.00x"), std::string::npos) << run.output;
    EXPECT_TRUE(SameFiles(drive.files(), before));
  }
}

TEST_F(OptionsTest, DryRunEndsWithTheSwitchsStatusAndLine) {
  struct Case {
    const char* name;
    std::string folder;  // relative to the drive
    // Called at the start of its round, not when the table is built. The changes stay:
    // bootexec.003 is still missing in the later rounds, which therefore use 005 and 006.
    std::function<void()> change;
    std::vector<std::string> arguments;
    int status;
    std::string line;  // %C stands for the folder
  };
  const std::vector<Case> cases = {
      {"a folder without configurations",
       "",
       [] {},
       {"003"},
       1,
       "bootcfg.003 is not in %C, which holds no configuration; run vorlset in the folder that "
       "holds bootcfg.003"},
      {"one boot file missing in the right folder",
       "CFG",
       [this] { std::filesystem::remove(drive.path("CFG/bootexec.003")); },
       {"003"},
       1,
       "bootexec.003 is missing in %C, which holds bootcfg.003 of the same configuration"},
      {"an INI file missing",
       "CFG",
       [this] { std::filesystem::remove(drive.path("CFG/sysini.005")); },
       {"c:\\windows", "005"},
       1,
       "sysini.005 is missing in %C, which holds bootcfg.005"},
      {"everything there", "CFG", [] {}, {"c:\\windows", "006"}, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.change();
    std::string folder = c.folder.empty() ? drive.root() : drive.path(c.folder);
    std::string line = c.line;
    if (std::size_t at = line.find("%C"); at != std::string::npos) line.replace(at, 2, folder);
    std::vector<std::string> dryRun = {"--dry-run"};
    dryRun.insert(dryRun.end(), c.arguments.begin(), c.arguments.end());
    // Taken in each round, since `change` and the real switch of the round before have both
    // altered the drive.
    auto before = drive.files();
    RunResult shown = RunProgramIn(folder, drive.root(), VORLSET_PATH, dryRun);
    EXPECT_EQ(drive.files(), before);
    // The real switch follows the dry run, so that the dry run sees the drive before any copy.
    // Both must then give the same status and the same line.
    RunResult switched = RunProgramIn(folder, drive.root(), VORLSET_PATH, c.arguments, {}, "x\r");
    EXPECT_EQ(shown.status, c.status) << shown.error;
    EXPECT_EQ(switched.status, c.status) << switched.error;
    if (line.empty()) {
      EXPECT_EQ(shown.error, "");
    } else {
      EXPECT_NE(shown.error.find("vorlset: " + line), std::string::npos) << shown.error;
      EXPECT_NE(switched.error.find("vorlset: " + line), std::string::npos) << switched.error;
    }
  }
}

// C:\RESTORE.00Y is ours only when it reads as our journal, which is always written whole:
// another file of that name is named, left alone, and no road stops for it.
TEST_F(OptionsTest, ARestoreJournalThatIsNotOursIsNamedAndLeftAlone) {
  const std::string foreign = "my own notes\r\n";
  const std::string named =
      "vorlset: C:\\RESTORE.00Y cannot be read as a restore journal of vorlset, so vorlset did "
      "not write it: left alone\n";
  struct Case {
    std::vector<std::string> arguments;
    int status;
  };
  // The order matters. --diff 002 expects 1 and has to run before the switch to 002, which would
  // make the files equal. --restore comes last, when that switch has left backups to swap, and is
  // the one road that the foreign file stops.
  const std::vector<Case> cases = {
      {{"--list"}, 0}, {{"--dry-run", "002"}, 0}, {{"--diff", "002"}, 1}, {{"--history"}, 0},
      {{"002"}, 0},    {{"--restore"}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments[0]);
    drive.write("RESTORE.00Y", foreign);
    auto before = drive.files();
    RunResult run =
        RunProgramIn(drive.path("CFG"), drive.root(), VORLSET_PATH, c.arguments, {}, "x\r");
    EXPECT_EQ(run.status, c.status) << run.output << run.error;
    EXPECT_NE(run.error.find(named), std::string::npos) << run.error;
    EXPECT_EQ(drive.read("RESTORE.00Y"), foreign);
    if (c.arguments[0] == "--restore") {
      EXPECT_EQ(drive.files(), before);  // its own journal would have overwritten the file
    }
  }
  // Also shows that the refused --restore, which ran after the switch, did not swap the file back.
  EXPECT_TRUE(SameBytes(drive.read("CONFIG.SYS"), "FILES=002\r\n" + kZ));  // the switch went on
}

TEST_F(OptionsTest, DrivesRefuseADosboxConfigurationThatIsNoFileOrHasTooLongALine) {
  std::string fifo = drive.path("conf.fifo"), tooLong = drive.path("long.conf");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);  // no writer ever comes: opening it would wait
  std::ofstream(tooLong) << "[autoexec]\nmount d /x\nmount e " << std::string(5000, 'y') << "\n";
  struct Case {
    std::string file;
    std::string note;
  };
  // A pipe without a writer, a device that has no end and a folder: reading the first two would
  // wait or go on forever, so the kind of file has to be tested before it is read.
  const std::vector<Case> cases = {
      {fifo, "note: " + fifo + ": not a regular file: not read (named in VORLANE_DOSBOX_CONF)"},
      {"/dev/zero", "note: /dev/zero: not a regular file: not read"},
      {drive.root(), "note: " + drive.root() + ": not a regular file: not read"},
      {tooLong, "note: " + tooLong + ": line 3 is longer than the 4096 bytes that DOSBox runs"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    RunResult run = Run({"--drives"}, {"VORLANE_DOSBOX_CONF=" + c.file});
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.output.find(c.note), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("D: /x"), std::string::npos) << run.output;
  }
  std::filesystem::remove(fifo);
}

TEST_F(OptionsTest, RestoreWaitsForAnotherRunThatHoldsTheDrive) {
  ASSERT_EQ(Run({"002"}).status, 0);
  auto switched = drive.files();
  // The lock is taken on the folder that is the drive's root, the same one by which runs keep each
  // other out. It belongs to this open handle and lasts until close().
  int handle = open(drive.root().c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_EQ(flock(handle, LOCK_EX), 0);
  RunResult run = Run({"--restore"});
  // Closed after the run has returned, so the run met the lock throughout and gave up by itself
  // with status 4.
  close(handle);
  EXPECT_EQ(run.status, 4);
  EXPECT_NE(run.error.find("drive C: is in use by another run"), std::string::npos) << run.error;
  EXPECT_TRUE(SameFiles(drive.files(), switched));
}

TEST_F(OptionsTest, OtherFormsKeepTheDosRoad) {
  // Words that resemble options but are not: /? is help when it stands alone, yet with a level
  // after it the line is an ordinary DOS command line. The CR LF in the banner tells the switch's
  // road from --version, which prints LF.
  for (std::vector<std::string> arguments :
       {std::vector<std::string>{"/?", "003"}, {"c:\\--list", "003"}, {"\\-win", "003"}}) {
    SCOPED_TRACE(arguments[0]);
    RunResult run = Run(arguments);
    // The switch road's banner; no option prints it.
    EXPECT_EQ(run.output.rfind("Vorlane Rev 6.0\r\n\r\nCopyright", 0), 0u) << run.output;
  }
}

TEST_F(OptionsTest, OnATerminalTheOptionsClearNothingAndLeaveTheSettings) {
  for (std::string option : {"--help", "/?", "--list", "--drives"}) {
    SCOPED_TRACE(option);
    // A real terminal is needed: with captured output a program may leave out its screen control,
    // and the check for escape bytes would prove little. The terminal's settings are compared with
    // those from before the run.
    PtySession session(VORLSET_PATH, {option}, drive.path("CFG"),
                       {"VORLANE_DRIVE_C=" + drive.root()});
    EXPECT_EQ(session.waitForExit(), 0);
    EXPECT_EQ(session.rawOutput().find('\x1b'), std::string::npos);  // plain text only
    EXPECT_TRUE(SameSettings(session.settingsNow(), session.settingsAtStart()));
  }
}
