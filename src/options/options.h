#pragma once
// The options beside the DOS command line, in forms that no DOS command line of the program
// produces: an argument beginning with "--", or "-h" or "/?" alone.
// Errors: each option returns its exit status (a failure's report written first, or that of a
// signal that came while diff ran), which the start-up ends the run with; only what fails
// beneath it in platform (a drive that cannot be held, a text that cannot be read) ends the run
// there, through the platform's endings.

#include <string>
#include <string_view>
#include <vector>

#include "platform/ending.h"
#include "platform/run_context_fwd.h"
#include "platform/text.h"

namespace options {

using platform::RunContext;
using platform::Text;

bool IsOptionForm(const std::vector<std::string>& arguments);
// A word beginning with "-" that is no option, or an option after the first word: a typo,
// which must not become a switch. The usage error's status, given before anything is read;
// else 0.
int RefuseStrayOptions(const std::vector<std::string>& arguments);
// Carries out the option and returns the exit status.
int RunOptions(RunContext& context, const std::vector<std::string>& arguments);

int ShowHelp();
int ShowVersion();
int ListConfigurationsPlainly(RunContext& context, const std::vector<std::string>& operands);
int ShowSwitchDifference(RunContext& context, const std::vector<std::string>& operands);
int ShowSwitchCommandLines(RunContext& context, const std::vector<std::string>& operands);
int RestoreBackups(RunContext& context, const std::vector<std::string>& operands);
// A restore that an earlier run left unfinished is finished before anything else is read.
// No ending when the run goes on.
[[nodiscard]] platform::DecidedEnding FinishEarlierRestoreFirst(RunContext& context);
int ShowDrives(RunContext& context, const std::vector<std::string>& operands);
int ShowHistory(RunContext& context, const std::vector<std::string>& operands);
int UndoRuns(RunContext& context, const std::vector<std::string>& operands);
int RedoRun(RunContext& context, const std::vector<std::string>& operands);
int ShowRun(RunContext& context, const std::vector<std::string>& operands);
int ForgetRuns(RunContext& context, const std::vector<std::string>& operands);
int SaveConfiguration(RunContext& context, const std::vector<std::string>& operands);
int CheckStartupFiles(RunContext& context, const std::vector<std::string>& operands);
// After what --diff or --dry-run of `level` showed: each file its configuration names that
// is not on the drives, on standard error.
void WarnOfMissingStartupFiles(RunContext& context, const Text& level);

// A message on standard error and the usage error's status.
int UsageError(std::string_view message);
// The Windows directory as a switch takes it from the command line.
Text WindowsDirOf(RunContext& context, const std::string& operand);
// The working directory that a Windows switch reads; `refused` is the status of the failure
// that the switch ends with before its first command when it refuses it, else 0.
struct WorkingDir {
  Text path;
  int refused = 0;
};
WorkingDir WorkingDirForSwitch(RunContext& context, const Text& windowsDirectory,
                               const Text& level);
// The status of the failure that the switch ends with before its first command when the Windows
// directory would act in a command line (its report written), else 0.
[[nodiscard]] int RefuseWindowsDirAsTheSwitchDoes(RunContext& context,
                                                  const Text& windowsDirectory);

}  // namespace options
