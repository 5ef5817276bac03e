// --restore: the live files and their backups change places, so nothing is lost.

#include "dos/upper_case.h"
#include "options/file_swap.h"
#include "options/options.h"
#include "options/plain_output.h"
#include "platform/drive_lock.h"
#include "platform/ending.h"
#include "switching/switch_plan.h"

using namespace platform;
using namespace switching;
using namespace options;

namespace options {

namespace {

// The hold file of a swap: the backup's name with Y for its last letter ("CONFIG.00Y").
Text HoldName(const Text& backup) {
  return backup.substr(0, backup.size() - 1) + "y";
}

// As DOS shows a name: a to z in upper case.
std::string Shown(const Text& name) {
  return ShownAsUtf8(dos::UpperCaseName(name));
}

std::string Report(const SwapOutcome& outcome, const Text& live, const Text& backup) {
  std::string shownLive = Shown(live), shownBackup = Shown(backup);
  switch (outcome.result) {
    case SwapResult::Swapped:
      return "swapped " + shownLive + " and " + shownBackup;
    case SwapResult::FinishedEarlierSwap:
      return "finished the swap of " + shownLive + " and " + shownBackup +
             " that an earlier run left unfinished";
    case SwapResult::NoBackup:
      return "left alone: " + shownLive + " has no backup " + shownBackup;
    case SwapResult::NoLiveFile:
      return "left alone: " + shownBackup + " has no live file " + shownLive;
    case SwapResult::HoldDoesNotFit:
      return "left alone: " + Shown(HoldName(backup)) +
             ", left by a restore that was cut short, fits neither " + shownLive + " nor " +
             shownBackup + " any more; keep what you need of it and delete it";
    case SwapResult::Failed:
      break;
  }
  return "not swapped: " + ShownAsUtf8(outcome.detail);
}

}  // namespace

int RestoreBackups(const std::vector<std::string>& operands) {
  std::vector<PlannedCopy> pairs = BootBackupCopies();  // live file -> its backup
  Text windows = operands.empty() ? Text("C:") : WindowsDirOf(operands[0]);
  if (!operands.empty()) {
    std::vector<PlannedCopy> ini = IniBackupCopies(windows);
    pairs.insert(pairs.end(), ini.begin(), ini.end());
  }
  HoldDrivesOf({"C:", windows});
  bool allSwapped = true;
  for (const PlannedCopy& pair : pairs) {
    SwapOutcome outcome = SwapWithBackup(pair.source, pair.destination, HoldName(pair.destination));
    WriteOutput(Report(outcome, pair.source, pair.destination) + "\n");
    if (outcome.result != SwapResult::Swapped && outcome.result != SwapResult::FinishedEarlierSwap)
      allSwapped = false;
  }
  return allSwapped ? kExitNormal : kExitCommandFailed;
}

}  // namespace options
