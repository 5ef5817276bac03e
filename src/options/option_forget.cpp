// --forget K: keeps the drive's newest K runs; the older ones keep only their place and number,
// and every content that no kept run of any drive names is removed.

#include "options/options.h"
#include "options/plain_output.h"
#include "options/run_arguments.h"
#include "options/run_history.h"
#include "options/way_back.h"
#include "platform/ending.h"

using namespace platform;

namespace options {

namespace {

std::string Amount(std::uint64_t bytes) {
  if (bytes < 10 * 1024) return std::to_string(bytes) + " bytes";
  if (bytes < 10 * 1024 * 1024) return std::to_string(bytes / 1024) + " KiB";
  return std::to_string(bytes / (1024 * 1024)) + " MiB";
}

int RefuseUnreadable() {
  WriteError(
      "vorlset: nothing was forgotten: which contents the unreadable records name is not "
      "known\n");
  return kExitCommandFailed;
}

}  // namespace

int ForgetRuns(RunContext& context, const std::vector<std::string>& operands) {
  std::optional<RunArguments> arguments = ParseRunArguments(
      context, operands, RunNumber::Required, false, "usage: vorlset --forget K [DIR]");
  if (!arguments) return kExitUsageError;
  DriveHistory drives = HistoryOfDrives(context, arguments->directory);
  if (std::optional<int> refused = RefuseWithoutHistory(drives, "forget")) return *refused;
  std::size_t keep = *arguments->number;
  if (keep > drives.newest) return RefuseNumberPastNewest(keep, drives.newest);
  if (!drives.unreadable.empty()) return RefuseUnreadable();
  const history::Store& store = *drives.store;
  std::string problem;
  // Alone: a run under way has named every content it kept before this looks.
  history::HistoryHold held = store.hold(true, problem);
  if (!held) {
    WriteError("vorlset: nothing was forgotten: the history cannot be held (" + problem + ")\n");
    return kExitCommandFailed;
  }
  drives = HistoryOfDrives(context, arguments->directory);  // as it is now that no run changes it
  if (drives.refused || !drives.store) return RefuseHistory(drives);
  if (!drives.unreadable.empty()) return RefuseUnreadable();
  std::size_t forgotten = 0;
  for (std::size_t n = keep; n < drives.runs.size(); ++n) {
    if (!store.forget(drives.runs[n].record, problem)) {
      WriteError("vorlset: " + std::to_string(forgotten) + " runs forgotten, then: " + problem +
                 "\n");
      return kExitCommandFailed;
    }
    ++forgotten;
  }
  std::uint64_t freed = store.removeContentsNotNamed(store.runs().records);
  WriteOutput("Forgot " + std::to_string(forgotten) + (forgotten == 1 ? " run" : " runs") +
              " of this drive, kept the newest " + std::to_string(keep) + "; freed " +
              Amount(freed) + " in " + store.folder() + ".\n");
  return kExitNormal;
}

}  // namespace options
