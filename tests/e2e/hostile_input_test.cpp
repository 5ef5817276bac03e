// Hostile directories and file contents: nothing but the named copies ever runs or is written.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <set>

#include "support/configuration_files.h"
#include "support/same_bytes.h"
#include "support/temporary_drive.h"

namespace {

// Writes each command line it gets to the log, NUL-terminated, then hands it to vorlcmd.
std::string WriteLoggingInterpreter(const TemporaryDrive& tools) {
  // Creating the log empty up front lets a run that issues no command read back as an empty list.
  tools.write("log", "");
  // The command line arrives as `$2`, after `/C`. Quoting it keeps the shell from splitting or
  // expanding it, and NUL is the one byte an argument can't contain, so blanks, quotes and control
  // characters stay unambiguous in the log. `exec` makes vorlcmd's exit status the one the caller
  // sees.
  tools.write("interpreter.sh", "#!/bin/sh\nprintf '%s\\0' \"$2\" >> '" + tools.path("log") +
                                    "'\nexec '" + std::string(VORLCMD_PATH) + "' /C \"$2\"\n");
  // The script is run directly as COMSPEC, so its owner needs the execute bit.
  chmod(tools.path("interpreter.sh").c_str(), 0700);
  return tools.path("interpreter.sh");
}

// Returns the commands in the order they ran. Each NUL closes one entry, so "a\0b\0" gives "a" and
// "b", an empty log gives no entries, and bytes after the last NUL are dropped.
std::vector<std::string> LoggedCommands(const TemporaryDrive& tools) {
  std::vector<std::string> lines;
  std::string log = tools.read("log");
  for (std::size_t start = 0, end; (end = log.find('\0', start)) != std::string::npos;
       start = end + 1)
    lines.push_back(log.substr(start, end - start));
  return lines;
}

// Changes ASCII letters only, whatever the locale: bytes such as \x8e stay as they are, while
// "WIN$(rm -rf x)" becomes "WIN$(RM -RF X)".
std::string Upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return text;
}

// The backups come before the copies that overwrite the same two files; the tests compare logs in
// order, so the order here matters.
const std::vector<std::string> kBootCommands = {
    "copy c:\\config.sys c:\\config.00x /a /v >nul:",
    "copy c:\\autoexec.bat c:\\autoexec.00x /a /v >nul:"};

// The sources carry no directory, so they are found only when the program runs inside the
// configuration folder. For "003" the third line is `copy bootcfg.003 c:\config.sys /a /v`.
std::vector<std::string> BootSwitch(const std::string& level) {
  std::vector<std::string> commands = kBootCommands;
  commands.push_back("copy bootcfg." + level + " c:\\config.sys /a /v");
  commands.push_back("copy bootexec." + level + " c:\\autoexec.bat /a /v");
  return commands;
}

// The command lines of the Windows switch for `w` and working directory `d`, cut where the
// first one longer than 124 characters stops the run.
std::vector<std::string> WindowsSwitch(const std::string& w, const std::string& d,
                                       const std::string& level) {
  std::vector<std::string> lines = {
      "copy " + w + "\\win.ini " + w + "\\win.00x /a /v >nul:",
      "copy " + w + "\\system.ini " + w + "\\system.00x /a /v >nul:",
      "copy " + w + "\\progman.ini " + w + "\\progman.00x /a /v >nul:"};
  // Level 001 alone takes its sources from the working directory in the settings file; other
  // levels use bare names, and `d` has no effect on them.
  std::string from = level == "001" ? d + "\\" : "";
  lines.push_back("copy " + from + "winini." + level + " " + w + "\\win.ini /a /v");
  lines.push_back("copy " + from + "sysini." + level + " " + w + "\\system.ini /a /v");
  lines.push_back("copy " + from + "progini." + level + " " + w + "\\progman.ini /a /v");
  std::vector<std::string> run;
  for (const std::string& line : lines) {
    // Stops rather than skips: a shorter line after the long one is not run either. With 90
    // characters in `d` and C:\WINDOWS as `w`, the win.ini copy is 5+90+1+10+1+10+8+6 = 131
    // characters, so just the three backups remain.
    if (line.size() > 124) break;
    run.push_back(line);
  }
  return run;
}

bool AnyOf(const std::string& text, const std::string& characters) {
  return text.find_first_of(characters) != std::string::npos;
}

// Without the cast, bytes from 0x80 up would be negative where char is signed, and a name like
// "W\x8e\x99" would count as having control characters.
bool HasControlCharacter(const std::string& text) {
  return std::any_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 32; });
}

// The log and the interpreter live in `tools`, apart from `drive`, so they don't show up as files
// the run created. `before` must be filled after the last file is planted and before the program
// starts.
struct HostileRun {
  TemporaryDrive drive, tools;
  std::map<std::string, std::string> before;
};

// `folder` is a plain prefix and needs its trailing slash. Each file holds its own name, so a
// copied result tells which source it came from.
void WriteConfigurations(const TemporaryDrive& drive, const std::string& folder) {
  for (std::string n : {"001", "003"})
    for (std::string name : {"bootcfg.", "bootexec.", "winini.", "sysini.", "progini."})
      drive.write(folder + name + n, "REM " + name + n + "\r\n");
}

// New files on the drive must be destinations of the logged copies.
void ExpectOnlyNamedDestinations(const HostileRun& setup, const std::vector<std::string>& commands,
                                 const std::string& name) {
  // Reduces a command to the last name of its destination: `copy c:\config.sys c:\config.00x /a /v
  // >nul:` is cut at " /a", then after the last backslash, giving CONFIG.00X. Both sides are put
  // in upper case because commands and drive may spell a name differently.
  std::set<std::string> destinations;
  for (const std::string& command : commands) {
    std::size_t end = command.find(" /a");
    std::string destination = command.substr(0, end);
    destination = destination.substr(destination.find_last_of('\\') + 1);
    destinations.insert(Upper(destination));
  }
  for (const auto& [path, content] : setup.drive.files()) {
    // Files that were there before the run are not judged here, even if their content changed.
    if (setup.before.count(path) != 0) continue;
    std::string leaf = Upper(path.substr(path.find_last_of('/') + 1));
    EXPECT_TRUE(destinations.count(leaf) != 0) << name << ": " << path << " appeared";
  }
}

}  // namespace

TEST(HostileInput, WindowsDirectories) {
  std::string longName(60, 'W');
  for (std::string folder :
       std::vector<std::string>{"WIN<X", "WIN>X", "WIN|X", "WIN&DEL", "WIN;X", "WIN`ls`",
                                "WIN$(rm -rf x)", "WIN\"Q", "%WINDIR%", "WIN\x07", "WIN\x1b[2J",
                                longName, "W\x8e\x99", "WIN >NUL", "WIN=X", "W,X", "WIN/A"}) {
    HostileRun setup;
    // Escapes control bytes, so a failure message can't send them raw to the terminal.
    std::string name = testing::PrintToString(folder);
    setup.drive.write("CONFIG.SYS", "FILES=20\r\n");
    setup.drive.write("AUTOEXEC.BAT", "@ECHO OFF\r\n");
    WriteConfigurations(setup.drive, "CFG/");
    // Names with these characters are not created, so the program is given a directory that is not
    // on the drive.
    bool onDisk = !AnyOf(folder, "<>|") && !HasControlCharacter(folder);
    if (onDisk) {
      setup.drive.write(folder + "/TAZMIR.INI", "[System]\r\nWorkingDir=C:\\CFG\r\n");
      for (std::string ini : {"WIN.INI", "SYSTEM.INI", "PROGMAN.INI"})
        setup.drive.write(folder + "/" + ini, ini);
    }
    setup.before = setup.drive.files();
    std::string interpreter = WriteLoggingInterpreter(setup.tools);
    // Starting in CFG is what lets the bare configuration names resolve.
    RunProgramIn(setup.drive.path("CFG"), setup.drive.root(), VORLSET_PATH,
                 {"c:\\" + folder, "003"}, {"COMSPEC=" + interpreter});

    // The argument is passed as typed, but the commands are expected to carry it in upper case,
    // drive letter included.
    std::string windowsDir = "C:\\" + Upper(folder);
    // The boot commands are expected even when the Windows directory turns out to be unusable;
    // only a refused name leaves the log empty.
    std::vector<std::string> expected = BootSwitch("003");
    // A name the settings file can't be opened under ends the run before any INI file.
    bool nameReadable = onDisk && !AnyOf(folder, "\";+,=[]");
    if (nameReadable) {
      std::vector<std::string> windows = WindowsSwitch(windowsDir, "", "003");
      // A backup that the interpreter cannot make (a blank splits the name) stops the switch.
      if (AnyOf(folder, " ")) windows.resize(3);
      // Added to the four boot commands, this makes ten for "WIN&DEL", seven for "WIN$(rm -rf x)",
      // whose three copies are dropped, and four for the 60-letter name.
      expected.insert(expected.end(), windows.begin(), windows.end());
    }
    // A name that would redirect or act as a switch is refused before the first command.
    if (AnyOf(folder, "<>|/")) expected.clear();
    std::vector<std::string> logged = LoggedCommands(setup.tools);
    EXPECT_EQ(logged, expected) << name;
    ExpectOnlyNamedDestinations(setup, logged, name);
  }
}

TEST(HostileInput, WorkingDirectories) {
  for (std::string value : std::vector<std::string>{
           "C:\\CFG>C:\\EVIL", "C:\\CFG|DEL", "<C:\\CFG", "C:\\CFG & DEL *.*", "C:\\CFG;EVIL",
           "C:\\`reboot`", "C:\\$(reboot)", "\"C:\\CFG\"", "%COMSPEC%", "C:\\CFG\x07\x1b[2J",
           std::string(90, 'D'), "C:\\\x8e\x99", "= C:\\CFG"}) {
    HostileRun setup;
    std::string name = testing::PrintToString(value);
    setup.drive.write("CONFIG.SYS", "FILES=20\r\n");
    setup.drive.write("AUTOEXEC.BAT", "@ECHO OFF\r\n");
    WriteConfigurations(setup.drive, "CFG/");
    // The value goes in unquoted and unescaped, and the expected commands below repeat it byte for
    // byte, quotes and control characters included.
    setup.drive.write("WINDOWS/TAZMIR.INI", "[System]\r\nWorkingDir=" + value + "\r\n");
    for (std::string ini : {"WIN.INI", "SYSTEM.INI", "PROGMAN.INI"})
      setup.drive.write("WINDOWS/" + ini, ini);
    setup.before = setup.drive.files();
    std::string interpreter = WriteLoggingInterpreter(setup.tools);
    RunResult run = RunProgramIn(setup.drive.path("CFG"), setup.drive.root(), VORLSET_PATH,
                                 {"c:\\windows", "001"}, {"COMSPEC=" + interpreter});

    std::vector<std::string> expected = BootSwitch("001");
    // The value is judged only after the boot switch: a redirecting one still leaves those four
    // commands in the log, but no INI backup. Otherwise all the lines that fit are expected, even
    // when the directory doesn't exist, so a source that can't be found doesn't end the run.
    if (!AnyOf(value, "<>|")) {
      std::vector<std::string> windows = WindowsSwitch("C:\\WINDOWS", value, "001");
      expected.insert(expected.end(), windows.begin(), windows.end());
    } else {
      EXPECT_EQ(run.status, 64) << name;
    }
    std::vector<std::string> logged = LoggedCommands(setup.tools);
    EXPECT_EQ(logged, expected) << name;
    ExpectOnlyNamedDestinations(setup, logged, name);
    // The first value would create this file if its `>` reached an interpreter as a redirection.
    EXPECT_FALSE(setup.drive.exists("EVIL")) << name;
  }
}

TEST(HostileInput, ConfigurationDescriptionsRunNothing) {
  HostileRun setup;
  std::vector<std::string> descriptions = {"REM $(reboot)",
                                           "REM `x`",
                                           "REM %PATH% > nul: | del *.*",
                                           "REM \x07\x1b[2J\x1b]0;title\x07",
                                           "\"copy a b\"",
                                           "REM \x8e\x99\xff",
                                           std::string(300, 'r'),
                                           "rem a & b",
                                           "REM ; x",
                                           "REM <x>"};
  // Pairs description n-1 with level n, so the bound must match the length of the list above.
  for (int n = 1; n <= 10; ++n)
    setup.drive.write("bootexec." + LevelCode(n), descriptions[n - 1] + "\r\n");
  setup.before = setup.drive.files();
  std::string interpreter = WriteLoggingInterpreter(setup.tools);
  RunResult run = RunProgramIn(setup.drive.root(), setup.drive.root(), VORLSET_PATH, {},
                               {"COMSPEC=" + interpreter}, "\r");
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(LoggedCommands(setup.tools).empty());
  EXPECT_TRUE(SameFiles(setup.drive.files(), setup.before));
  // The leading REM is dropped and the rest appears literally; an expanded `$(reboot)` would not
  // match.
  EXPECT_NE(run.output.find("[001] $(reboot)"), std::string::npos);
}

// Links planted on the drive, one at a time: whatever they point at, nothing outside the drive
// folders is read or written, and links that stay inside are followed.
TEST(HostileInput, PlantedLinks) {
  // An empty `expected` leaves two checks for that case: the outside folder is unchanged and the
  // link is still a link. The \x1a at the end of expected contents is the end mark these copies
  // append.
  struct Case {
    std::string link;    // on C:
    std::string target;  // "OUT:" an outside path, "D:" a path on drive D:, else as written
    std::vector<std::string> arguments;
    std::map<std::string, std::string> expected;  // files of C: and D: ("D:...") that must hold
  };
  const std::vector<std::string> boot = {"003"}, windows = {"c:\\windows", "003"};
  for (const Case& c : std::vector<Case>{
           {"CONFIG.00X", "OUT:bashrc", boot, {{"CONFIG.SYS", "FILES=20\r\n"}}},
           {"AUTOEXEC.00X", "OUT:NEWFILE", boot, {{"AUTOEXEC.BAT", "@ECHO OFF\r\n"}}},
           {"CFG/bootcfg.003", "OUT:bashrc", boot, {{"CONFIG.SYS", "FILES=20\r\n"}}},
           {"WINDOWS/WIN.00X", "OUT:bashrc", windows, {{"WINDOWS/WIN.INI", "WIN.INI"}}},
           {"WINDOWS/SYSTEM.INI", "OUT:system.ini", windows, {}},
           {"WINDOWS/SYSTEM.00X", "OUT:SUB/NEW.00X", windows, {}},
           {"WINDOWS/TAZMIR.INI", "OUT:tazmir.ini", windows, {{"WINDOWS/WIN.INI", "WIN.INI"}}},
           {"WIN2", "OUT:", {"c:\\win2", "003"}, {}},
           {"WINDOWS/WIN.INI",
            "../CFG/REAL.INI",
            windows,
            {{"CFG/REAL.INI", "REM winini.003\r\n\x1a"}, {"WINDOWS/WIN.00X", "real\x1a"}}},
           {"WINDOWS/TAZMIR.INI",
            "../CFG/TAZMIR.REAL",
            windows,
            {{"WINDOWS/WIN.INI", "REM winini.003\r\n\x1a"}}},
           {"WINDOWS/PROGMAN.INI",
            "D:PROGMAN.INI",
            windows,
            {{"D:PROGMAN.INI", "REM progini.003\r\n\x1a"}}},
       }) {
    HostileRun setup;
    TemporaryDrive outside, other;
    std::string name = c.link + " -> " + c.target;
    setup.drive.write("CONFIG.SYS", "FILES=20\r\n");
    setup.drive.write("AUTOEXEC.BAT", "@ECHO OFF\r\n");
    WriteConfigurations(setup.drive, "CFG/");
    setup.drive.write("WINDOWS/TAZMIR.INI", "[System]\r\nWorkingDir=C:\\CFG\r\n");
    for (std::string ini : {"WIN.INI", "SYSTEM.INI", "PROGMAN.INI"})
      setup.drive.write("WINDOWS/" + ini, ini);
    setup.drive.write("CFG/REAL.INI", "real");
    setup.drive.write("CFG/TAZMIR.REAL", "[System]\r\nWorkingDir=C:\\CFG\r\n");
    other.write("PROGMAN.INI", "on d");
    // SUB must exist, or a write through the link to SUB/NEW.00X would fail by itself and prove
    // nothing. NEWFILE is left out on purpose: following that dangling link would create it, which
    // the comparison of the outside files catches.
    for (std::string file : {"bashrc", "system.ini", "SUB/keep", "TAZMIR.INI", "WIN.INI"})
      outside.write(file, "outside " + file);
    // These settings are valid, so a run that followed the link would go on and replace WIN.INI;
    // finding WIN.INI unchanged shows it did not.
    outside.write("tazmir.ini", "[System]\r\nWorkingDir=C:\\CFG\r\n");
    // "OUT:" alone becomes the outside folder itself. An unprefixed target stays relative and
    // resolves from the link's own folder: ../CFG/REAL.INI in WINDOWS leads to CFG/REAL.INI.
    std::string target = c.target.rfind("OUT:", 0) == 0 ? outside.path(c.target.substr(4))
                         : c.target.rfind("D:", 0) == 0 ? other.path(c.target.substr(2))
                                                        : c.target;
    // symlink() fails on a name that exists, so the planted file goes first; removing a name that
    // isn't there, such as CONFIG.00X, is no error.
    std::filesystem::remove(setup.drive.path(c.link));
    ASSERT_EQ(symlink(target.c_str(), setup.drive.path(c.link).c_str()), 0) << name;
    std::map<std::string, std::string> outsideBefore = outside.files();

    std::string interpreter = WriteLoggingInterpreter(setup.tools);
    // Naming the second folder as drive D: is what makes a link into it count as inside the
    // drives.
    RunProgramIn(setup.drive.path("CFG"), setup.drive.root(), VORLSET_PATH, c.arguments,
                 {"COMSPEC=" + interpreter, "VORLANE_DRIVE_D=" + other.root()});

    EXPECT_TRUE(SameFiles(outside.files(), outsideBefore)) << name;
    // Replacing the link with a regular file would also leave the outside untouched, so this is
    // checked separately.
    EXPECT_TRUE(std::filesystem::is_symlink(setup.drive.path(c.link))) << name;
    for (const auto& [path, content] : c.expected) {
      bool onD = path.rfind("D:", 0) == 0;
      EXPECT_TRUE(SameBytes((onD ? other : setup.drive).read(onD ? path.substr(2) : path), content))
          << name << ": " << path;
    }
  }
}

// The list reads descriptions through links only inside the drives.
TEST(HostileInput, ListReadsNoDescriptionFromOutside) {
  HostileRun setup;
  TemporaryDrive outside;
  outside.write("secret", "REM top secret\r\n");
  setup.drive.write("bootexec.001", "REM first\r\n");
  setup.drive.write("inside.txt", "REM inside\r\n");
  // The two links differ only in where they lead: this one to a file beside it, the next to an
  // absolute path off the drive.
  ASSERT_EQ(symlink("inside.txt", setup.drive.path("bootexec.002").c_str()), 0);
  ASSERT_EQ(symlink(outside.path("secret").c_str(), setup.drive.path("bootexec.003").c_str()), 0);
  std::string interpreter = WriteLoggingInterpreter(setup.tools);
  RunResult run = RunProgramIn(setup.drive.root(), setup.drive.root(), VORLSET_PATH, {},
                               {"COMSPEC=" + interpreter}, "\r");
  EXPECT_EQ(run.output.find("top secret"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("[002] inside"), std::string::npos) << run.output;
  // The link out of the drive is a description file that is not there.
  EXPECT_NE(run.output.find("File not found"), std::string::npos) << run.output;
  EXPECT_TRUE(LoggedCommands(setup.tools).empty());
}
