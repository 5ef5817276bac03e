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

constexpr std::string_view kHelp =
    R"(Usage: vorlset [WINDOWS-DIR] NNN   switch to configuration NNN (001 to 010)
       vorlset                     the usage screen, then the list of configurations
       vorlset /b                  restart the DOS machine (see VORLANE_RESTART)
       vorlset OPTION

A switch first copies C:\CONFIG.SYS and C:\AUTOEXEC.BAT to C:\CONFIG.00X and
C:\AUTOEXEC.00X, then bootcfg.NNN and bootexec.NNN over them; with WINDOWS-DIR it
does the same for WIN.INI, SYSTEM.INI and PROGMAN.INI there (winini.NNN,
sysini.NNN, progini.NNN). Every argument other than nothing, /b and the options
makes the backups: look first with --dry-run or --diff.

Options:
  -h, --help, /?          this help
  --version               the program's name and revision
  --list [DIR]            the ten configurations, one a line: the number, * when it
                          is live now (- otherwise), the files that exist (c bootcfg,
                          e bootexec, w winini, s sysini, p progini), the description;
                          then warnings
  --diff [DIR] NNN        what a switch to NNN would change, as a unified diff
  --dry-run [DIR] NNN     the command lines that switch would hand over; nothing runs
  --restore [DIR]         swap the live files with their backups (the .00X files)
  --drives                the drives, where each came from, the current directory

Environment:
  VORLANE_DRIVE_<L>       the host folder that is drive L:
  VORLANE_DOSBOX_CONF     DOSBox configuration files, separated by ':', whose
                          [autoexec] mount and imgmount lines give the other letters
  COMSPEC                 the command interpreter (else the vorlcmd beside vorlset)
  VORLANE_RESTART         what /b runs to restart the DOS machine

Exit status:
  0    normal end (--diff: nothing would change)
  1    a command failed, a failed backup stopped the switch, or nothing was
       restarted (--diff: something would change; --restore: a file left alone)
  2    usage error
  3    the number names no configuration
  4    another run holds a drive
  5-76 DOS failure n, reported on standard output
  255  fatal failure
  128+n  signal n; 130 a break (Ctrl+C)
)";

struct Option {
  std::string_view name;
  std::size_t fewestOperands;
  std::size_t mostOperands;
  int (*run)(const std::vector<std::string>& operands);
  std::string_view operands;
};

int Help(const std::vector<std::string>&) {
  return ShowHelp();
}
int Version(const std::vector<std::string>&) {
  return ShowVersion();
}

constexpr Option kOptions[] = {
    {"--help", 0, 0, Help, ""},
    {"--version", 0, 0, Version, ""},
    {"--list", 0, 1, ListConfigurationsPlainly, " [DIR]"},
    {"--diff", 1, 2, ShowSwitchDifference, " [DIR] NNN"},
    {"--dry-run", 1, 2, ShowSwitchCommandLines, " [DIR] NNN"},
    {"--restore", 0, 1, RestoreBackups, " [DIR]"},
    {"--drives", 0, 0, ShowDrives, ""},
};

}  // namespace

bool IsOptionForm(const std::vector<std::string>& arguments) {
  if (arguments.empty()) return false;
  if (arguments.size() == 1 && (arguments[0] == "-h" || arguments[0] == "/?")) return true;
  return BeginsWith(arguments[0], "--");
}

int RunOptions(const std::vector<std::string>& arguments) {
  const std::string& name = arguments.at(0);
  if (name == "-h" || name == "/?") return ShowHelp();
  std::vector<std::string> operands(arguments.begin() + 1, arguments.end());
  for (const Option& option : kOptions) {
    if (name != option.name) continue;
    if (operands.size() < option.fewestOperands || operands.size() > option.mostOperands)
      return UsageError("usage: vorlset " + std::string(option.name) +
                        std::string(option.operands));
    return option.run(operands);
  }
  return UsageError("unknown option '" + name + "'");
}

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

Text WindowsDirOf(const std::string& operand) {
  return RequestFromCommandTail(operand + " 001").windowsDir;
}

Text WorkingDirForSwitch(const Text& windowsDirectory, const Text& level) {
  Text working = WorkingDirIn(windowsDirectory);
  if (level == "001" && ActsInCommandLine(working)) RaiseFailure(kBadFileName, At(0x0701));
  return working;
}

void RefuseWindowsDirAsTheSwitchDoes(const Text& windowsDirectory) {
  if (ActsInCommandLine(windowsDirectory)) RaiseFailure(kBadFileName, At(0x0702));
}

}  // namespace options
