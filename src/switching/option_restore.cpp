// --restore: the live files and their backups change places, so nothing is lost.

#include "platform/ending.h"
#include "platform/file_swap.h"
#include "platform/plain_output.h"
#include "switching/options.h"
#include "switching/switch_plan.h"

namespace {

// The hold file of a swap: the backup's name with Y for its last letter ("CONFIG.00Y").
Text HoldName(const Text& backup) {
  return JoinTexts({FirstCharacters(backup, LengthOf(backup) - 1), "y"});
}

// As DOS shows a name: a to z in upper case.
Text Shown(const Text& name) {
  Text upper = name;
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 0x20);
  return ShownAsUtf8(upper);
}

}  // namespace

int RestoreBackups(const std::vector<std::string>& operands) {
  std::vector<PlannedCopy> pairs = BootBackupCopies();  // live file -> its backup
  if (!operands.empty()) {
    std::vector<PlannedCopy> ini = IniBackupCopies(WindowsDirOf(operands[0]));
    pairs.insert(pairs.end(), ini.begin(), ini.end());
  }
  // TODO(drive lock): take the run's drive lock here (C: and the Windows directory's drive)
  // once the platform has it; until then two runs at once may interleave.
  bool allSwapped = true;
  for (const PlannedCopy& pair : pairs) {
    Text live = Shown(pair.source), backup = Shown(pair.destination),
         hold = Shown(HoldName(pair.destination));
    SwapOutcome outcome = SwapWithBackup(pair.source, pair.destination, HoldName(pair.destination));
    Text line;
    switch (outcome.result) {
      case SwapResult::Swapped:
        line = JoinTexts({"swapped ", live, " and ", backup});
        break;
      case SwapResult::FinishedEarlierSwap:
        line = JoinTexts({"finished the swap of ", live, " and ", backup,
                          " that an earlier run left unfinished"});
        break;
      case SwapResult::NoBackup:
        line = JoinTexts({"left alone: ", live, " has no backup ", backup});
        break;
      case SwapResult::NoLiveFile:
        line = JoinTexts({"left alone: ", backup, " has no live file ", live});
        break;
      case SwapResult::HoldDoesNotFit:
        line = JoinTexts({"left alone: ", hold, ", left by a restore that was cut short, fits ",
                          "neither ", live, " nor ", backup, " any more; keep what you need ",
                          "of it and delete it"});
        break;
      case SwapResult::Failed:
        line = JoinTexts({"not swapped: ", ShownAsUtf8(outcome.detail)});
        break;
    }
    WriteOutput(JoinTexts({line, "\n"}));
    if (outcome.result != SwapResult::Swapped && outcome.result != SwapResult::FinishedEarlierSwap)
      allSwapped = false;
  }
  return allSwapped ? kExitNormal : kExitCommandFailed;
}
