#pragma once
// The options beside the DOS command line, in forms that no DOS command line of the program
// produces: an argument beginning with "--", or "-h" or "/?" alone.

#include <string>
#include <string_view>
#include <vector>

#include "platform/text.h"

namespace options {

using platform::Text;

bool IsOptionForm(const std::vector<std::string>& arguments);
// A word beginning with "-" that is no option, or an option after the first word: a typo,
// which must not become a switch. The usage error's status, given before anything is read;
// else 0.
int RefuseStrayOptions(const std::vector<std::string>& arguments);
// Carries out the option and returns the exit status.
int RunOptions(const std::vector<std::string>& arguments);

int ShowHelp();
int ShowVersion();
int ListConfigurationsPlainly(const std::vector<std::string>& operands);
int ShowSwitchDifference(const std::vector<std::string>& operands);
int ShowSwitchCommandLines(const std::vector<std::string>& operands);
int RestoreBackups(const std::vector<std::string>& operands);
// A restore that an earlier run left unfinished is finished before anything else is read.
// 0 when the run goes on, else the status it ends with.
[[nodiscard]] int FinishEarlierRestoreFirst();
int ShowDrives(const std::vector<std::string>& operands);
int ShowHistory(const std::vector<std::string>& operands);
int UndoRuns(const std::vector<std::string>& operands);
int SaveConfiguration(const std::vector<std::string>& operands);
int CheckStartupFiles(const std::vector<std::string>& operands);
// After what --diff or --dry-run of `level` showed: each file its configuration names that
// is not on the drives, on standard error.
void WarnOfMissingStartupFiles(const Text& level);

// A message on standard error and the usage error's status.
int UsageError(std::string_view message);
// The Windows directory as a switch takes it from the command line.
Text WindowsDirOf(const std::string& operand);
// The working directory that a Windows switch reads, refused as the switch refuses it.
Text WorkingDirForSwitch(const Text& windowsDirectory, const Text& level);
// Ends the run as the switch does before its first command when the Windows directory would
// act in a command line.
void RefuseWindowsDirAsTheSwitchDoes(const Text& windowsDirectory);

}  // namespace options
