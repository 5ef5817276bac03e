// --redo: takes back the newest undo, bringing back the runs it undid.

#include "options/options.h"
#include "options/plain_output.h"
#include "options/run_arguments.h"
#include "options/run_history.h"
#include "options/way_back.h"
#include "platform/ending.h"

using namespace platform;

namespace options {

int RedoRun(RunContext& context, const std::vector<std::string>& operands) {
  std::optional<RunArguments> arguments = ParseRunArguments(
      context, operands, RunNumber::None, true, "usage: vorlset --redo [DIR] [--dry-run]");
  if (!arguments) return kExitUsageError;
  DriveHistory drives = HistoryOfDrives(context, arguments->directory);
  if (std::optional<int> refused = RefuseWithoutHistory(drives, "redo")) return *refused;
  if (drives.undone.empty()) {
    WriteError(
        "vorlset: nothing to redo: no undo of this drive is in effect (a run that "
        "changed files since an undo ends what can be redone)\n");
    return kExitCommandFailed;
  }
  // The state before the newest undo is the state its runs left.
  return GoBackToBefore(context, drives, drives.undone.back().undo, "redo", arguments->dryRun);
}

}  // namespace options
