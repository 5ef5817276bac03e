/*
 * Recognises the option form of the command line, refuses unknown or misplaced options, and runs
 * the one that was named. One table gives each option its operand limits, handler and usage text,
 * and both the refusal and the dispatch read it. RefuseStrayOptions looks at the words alone and
 * changes nothing; RunOptions splits the name from its operands, checks their number, finishes an
 * earlier restore where the option calls for it, and returns the handler's status. The functions
 * at the end derive directories and refusals in the way a switch does, so that options agree with
 * it. No state is kept between calls.
 */
#include "options/options.h"

#include "options/plain_output.h"
#include "platform/ending.h"
#include "switching/procedures.h"
#include "switching/program_texts.h"
#include "switching/switch_plan.h"

using namespace platform;
using namespace switching;
using namespace options;

namespace options {

namespace {

// Printed exactly as it stands, as a raw string, so spaces and backslashes need no escapes.
// Nothing ties it to kOptions: an option added, renamed or given other operands there has to be
// changed here by hand too.
constexpr std::string_view kHelp =
    R"(Usage: vorlset [WINDOWS-DIR] NNN   switch to configuration NNN (001 to 010)
       vorlset                     the usage screen, then the list of configurations
       vorlset /b                  restart the DOS machine (see VORLANE_RESTART)
       vorlset OPTION

A switch first copies C:\CONFIG.SYS and C:\AUTOEXEC.BAT to C:\CONFIG.00X and
C:\AUTOEXEC.00X, then bootcfg.NNN and bootexec.NNN over them; with WINDOWS-DIR it
does the same for WIN.INI, SYSTEM.INI and PROGMAN.INI there (winini.NNN,
sysini.NNN, progini.NNN). Every argument other than nothing, /b and the options
makes the backups: look first with --dry-run or --diff. Every run that changes a
file first keeps what the files were in the history, so --undo brings them back.

Options:
  -h, --help, /?          this help
  --version               the program's name and revision
  --list [DIR]            the ten configurations, one a line: the number, * when it
                          is live now (- otherwise), the files that exist (c bootcfg,
                          e bootexec, w winini, s sysini, p progini), the description;
                          warnings on standard error
  --diff [DIR] NNN        what a switch to NNN would change, as a unified diff
  --dry-run [DIR] NNN     the command lines that switch would hand over; nothing runs
  --check [DIR] NNN       each file that bootcfg.NNN and bootexec.NNN make DOS load at
                          start (DEVICE=, DEVICEHIGH=, INSTALL=, INSTALLHIGH=, SHELL=,
                          and the programs AUTOEXEC.BAT runs, looked for as DOS does,
                          by its PATH) that is not on the drives, with its line and
                          what DOS will do without it; exit 1 when one is missing
  --restore [DIR]         swap the live files with their backups (the .00X files),
                          the whole set as one change
  --drives                the drives, where each came from, the current directory
  --history [DIR]         the runs that changed files on this drive, newest first: the
                          number (a drive's runs count from 1 upward and keep their
                          numbers), the time, the command line, the files it changed;
                          * marks the run whose result the live files still are
  --undo [N] [DIR] [--dry-run]
                          back to before the newest run not yet undone; again, one run
                          further back; with N back to before run N at once; recorded
  --redo [DIR] [--dry-run]
                          takes back the newest undo; again, one run further forward;
                          any other run that changes files ends what can be redone
                          (--dry-run: the changes shown, nothing written; exit 1 when
                          something would change)
  --show N [DIR]          run N's changes as diffs
  --forget K [DIR]        keep the newest K runs of this drive, free the rest
  --save NNN [DIR] [--as TEXT] [--replace]
                          the live files become configuration NNN: CONFIG.SYS and
                          AUTOEXEC.BAT bootcfg.NNN and bootexec.NNN here, with DIR its
                          INI files winini.NNN, sysini.NNN, progini.NNN where the switch
                          to NNN reads them; --as TEXT: the list's description (a first
                          line REM TEXT); an existing NNN is replaced only with --replace

Environment:
  VORLANE_DRIVE_<L>       the host folder (or disk image) that is drive L:
  VORLANE_DOSBOX_CONF     DOSBox configuration files, separated by ':', whose
                          [autoexec] mount and imgmount lines give the other letters
  VORLANE_DOSBOX_DIR      the folder DOSBox starts in: relative mount paths are taken
                          from it (without it such a line gives no drive)
  VORLANE_CURRENT         the current drive and directory, e.g. C:\VORLANE (else
                          the working directory decides)
  COMSPEC                 the command interpreter (else the vorlcmd beside vorlset)
  VORLANE_RESTART         what /b runs to restart the DOS machine
  HOME                    what ~ stands for in a DOSBox configuration
  TMPDIR                  where --diff keeps its temporary files (else /tmp)
  NO_COLOR                set and not empty: --diff is not coloured on a terminal
  VORLANE_CALLER_FLUSHES_FOLDERS
                          given only to vorlset's own vorlcmd, which then leaves the
                          flush of each folder to vorlset (not to be set by hand)
  VORLANE_RUN             given only to vorlset's own vorlcmd: the run's name, so that
                          a disk image is walked for damage once a run (not by hand)
  VORLANE_RUN_LOOKED      given only to vorlset's own vorlcmd: the disk images the run
                          found no other program writing, so that it looks once (not by hand)
  VORLANE_TEST_PAUSE      for the tests only: a folder of two FIFOs at which each copy
                          (vorlcmd's, and those of --restore, --save and --undo) waits,
                          its temporary whole, until the test lets it go
  VORLANE_HISTORY         the folder of the history (else $XDG_STATE_HOME/vorlane, else
                          ~/.local/state/vorlane); off: no history, and no --undo

Exit status:
  0    normal end (--diff: nothing would change)
  1    a command failed, a failed backup stopped the switch, or nothing was
       restarted (--diff: something would change; --restore: a file left alone;
       --list: a drive it needs does not exist; --undo, --redo: nothing to undo
       or redo, or a file not put back)
  2    usage error: an unknown option, or one after the first word (a Windows
       directory beginning with - is written c:\-win), a command line longer than
       the 126 characters of DOS, c:windows typed for an existing c:\windows, an
       empty argument, or a run number or count or directory an option can't use
  3    the number names no configuration
  4    another run holds a drive, or another process has a disk image open for
       writing that the run would change
  5-76 DOS failure n, reported on standard output
  255  fatal failure
  128+n  signal n; 130 a break (Ctrl+C)

After the screen of a run that failed, a line on standard error says what to
fix: the folder that lacks the configuration's files, INI files left alone after
the boot files were switched, a number that names no configuration, a missing
bootexec file of the list, a Windows directory whose backslash the shell took
(quote DOS paths: 'c:\windows'), and LF-only files that a switch put in place.
A switch, --diff and --dry-run also name each file that the configuration's
CONFIG.SYS or AUTOEXEC.BAT makes DOS load and that is not on the drives.
)";

struct Option {
  std::string_view name;
  // Both limits are inclusive and count words after the name, flags and their values among them,
  // not just the operands proper.
  std::size_t fewestOperands;
  std::size_t mostOperands;
  // The result becomes the exit status, so a handler reports its own failures and returns the
  // matching code.
  int (*run)(RunContext& context, const std::vector<std::string>& operands);
  // Appended directly to the name in the usage line, hence the leading space in each entry that is
  // not empty.
  std::string_view operands;
};

// Gives ShowHelp, which takes no arguments, the signature the table needs; the limits of 0 and 0
// mean there are no operands to lose.
int Help(RunContext&, const std::vector<std::string>&) {
  return ShowHelp();
}
int Version(RunContext&, const std::vector<std::string>&) {
  return ShowVersion();
}
int DriveList(RunContext& context, const std::vector<std::string>& operands) {
  return ShowDrives(context, operands);
}

// The upper limits follow from the usage text. For --undo, N, DIR and --dry-run make 3; for
// --save, NNN, DIR, --as, TEXT and --replace make 5. The short forms -h and /? are not listed, so
// each function that looks a name up here deals with them separately.
constexpr Option kOptions[] = {
    {"--help", 0, 0, Help, ""},
    {"--version", 0, 0, Version, ""},
    {"--list", 0, 1, ListConfigurationsPlainly, " [DIR]"},
    {"--diff", 1, 2, ShowSwitchDifference, " [DIR] NNN"},
    {"--dry-run", 1, 2, ShowSwitchCommandLines, " [DIR] NNN"},
    {"--check", 1, 2, CheckStartupFiles, " [DIR] NNN"},
    {"--restore", 0, 1, RestoreBackups, " [DIR]"},
    {"--drives", 0, 0, DriveList, ""},
    {"--history", 0, 1, ShowHistory, " [DIR]"},
    {"--undo", 0, 3, UndoRuns, " [N] [DIR] [--dry-run]"},
    {"--redo", 0, 2, RedoRun, " [DIR] [--dry-run]"},
    {"--show", 1, 2, ShowRun, " N [DIR]"},
    {"--forget", 1, 2, ForgetRuns, " K [DIR]"},
    {"--save", 1, 5, SaveConfiguration, " NNN [DIR] [--as TEXT] [--replace]"},
};

}  // namespace

// The short forms count only when they stand alone, whereas a first word beginning with -- is
// enough whatever follows and whether or not the option exists. So "--nonsense 001" is of option
// form and is refused later as unknown, while "/? 001" is not of that form.
bool IsOptionForm(const std::vector<std::string>& arguments) {
  if (arguments.empty()) return false;
  if (arguments.size() == 1 && (arguments[0] == "-h" || arguments[0] == "/?")) return true;
  return BeginsWith(arguments[0], "--");
}

// Returns 0 when the words may go on, otherwise the usage status after the message is written. An
// empty list passes, since running with no arguments is a valid use.
int RefuseStrayOptions(const std::vector<std::string>& arguments) {
  if (arguments.empty()) return 0;
  // Goes through the whole line before any option is judged, so an empty word is reported first
  // wherever it stands. Positions are told from 1: an empty second word is "argument 2".
  for (std::size_t at = 0; at < arguments.size(); ++at)
    if (arguments[at].empty())
      return UsageError("argument " + std::to_string(at + 1) +
                        " is empty (an unset shell variable?); nothing was done");
  // Knows -h but not /?, which is why the test of the first word below lets /? through by itself.
  auto isOption = [](const std::string& word) {
    if (word == "-h") return true;
    for (const Option& option : kOptions)
      if (word == option.name) return true;
    return false;
  };
  const std::string& first = arguments[0];
  if (IsOptionForm(arguments)) {
    if (!isOption(first) && first != "/?") return UsageError("unknown option '" + first + "'");
  } else if (BeginsWith(first, "-")) {
    // A first word of -h gets here only with more words after it, because alone it is of option
    // form. It therefore gets its usage line, while other words with a single dash are unknown.
    return UsageError(first == "-h" ? "usage: vorlset -h" : "unknown option '" + first + "'");
  }
  for (std::size_t at = 1; at < arguments.size(); ++at) {
    const std::string& word = arguments[at];
    // --save reads its own --as TEXT and --replace.
    if (first == "--save" && (word == "--as" || word == "--replace")) {
      // Steps over TEXT as well, so a description that begins with a dash, as in "--save 003 --as
      // -old-", is not taken for an option. If --as is the last word, the index just runs past the
      // end and the loop stops.
      if (word == "--as") ++at;
      continue;
    }
    // Accepted after the first word for these two only; after another option or a configuration
    // number, --dry-run falls through to the message that it must be the first word.
    if ((first == "--undo" || first == "--redo") && word == "--dry-run") continue;
    // Words without a leading dash are not judged here. A directory name that does begin with one
    // is refused, which is why the help has it written with its drive, as c:\-win.
    if (!BeginsWith(word, "-")) continue;
    // Tells a known option in the wrong place from an unknown one: "001 --diff" is told that
    // --diff must come first, "001 --dif" that it is unknown.
    return UsageError(isOption(word) ? "the option '" + word + "' must be the first word"
                                     : "unknown option '" + word + "'");
  }
  return 0;
}

// Needs at least one word: at(0) throws std::out_of_range on an empty list.
int RunOptions(RunContext& context, const std::vector<std::string>& arguments) {
  const std::string& name = arguments.at(0);
  if (name == "-h" || name == "/?") return ShowHelp();
  std::vector<std::string> operands(arguments.begin() + 1, arguments.end());
  for (const Option& option : kOptions) {
    if (name != option.name) continue;
    // Checks only how many words there are. "--undo 3 c:\windows --dry-run" has the 3 allowed and
    // goes on; one more word gives the usage line built from this entry. What the words mean is
    // left to the handler.
    if (operands.size() < option.fewestOperands || operands.size() > option.mostOperands)
      return UsageError("usage: vorlset " + std::string(option.name) +
                        std::string(option.operands));
    // Runs before the handler, so the option sees the files after an interrupted restore has been
    // dealt with, and a status other than 0 ends the run without calling the handler. The four
    // names listed go straight to theirs; a new option gets this step unless it is added to the
    // list.
    if (name != "--help" && name != "--version" && name != "--drives" && name != "--restore") {
      if (int ended = StatusOf(context, FinishEarlierRestoreFirst(context))) return ended;
    }
    return option.run(context, operands);
  }
  return UsageError("unknown option '" + name + "'");
}

// Writes the message and returns the status in one go, so callers can end with "return
// UsageError(...)". RefuseStrayOptions counts on that status not being 0, which is its own sign
// for "go on".
int UsageError(std::string_view message) {
  WriteError("vorlset: " + std::string(message) + "\nTry 'vorlset --help' for the options.\n");
  return kExitUsageError;
}

int ShowHelp() {
  WriteOutput(kHelp);
  return kExitNormal;
}

int ShowVersion() {
  WriteOutput(std::string(kProgramTitle) + "\n" + kCopyrightNotice + "\n");
  return kExitNormal;
}

// Adds a configuration number so that the operand forms a full command tail and goes through the
// parser a switch uses: "c:\windows" is read as "c:\windows 001". Only the directory is taken from
// the result, and the number has no further effect here.
Text WindowsDirOf(RunContext& context, const std::string& operand) {
  return RequestFromCommandTail(context, operand + " 001").windowsDir;
}

// A refusal is not returned in place of the directory but stored beside it: path is filled in
// either way, so the caller must look at refused before using it.
WorkingDir WorkingDirForSwitch(RunContext& context, const Text& windowsDirectory,
                               const Text& level) {
  AddHostLine(context,
              WhySettingsFileIsMissing(context, windowsDirectory));  // as the switch names it
  WorkingDir working{WorkingDirIn(context, windowsDirectory)};
  // The test is on the path worked out above, not on the directory as typed, and it applies to
  // level 001 alone; with another level refused is left as it was initialised.
  if (level == "001" && ActsInCommandLine(working.path))
    working.refused = ReportFailure(context, kBadFileName, At(0x0701));
  return working;
}

// Returns 0 when the directory can be used, otherwise the status of the failure it has just
// reported. Unlike the check in WorkingDirForSwitch, it tests the directory as given and does not
// depend on the level.
int RefuseWindowsDirAsTheSwitchDoes(RunContext& context, const Text& windowsDirectory) {
  return ActsInCommandLine(windowsDirectory) ? ReportFailure(context, kBadFileName, At(0x0702)) : 0;
}

}  // namespace options
