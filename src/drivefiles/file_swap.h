#pragma once
// Swapping a live file with its backup, so that neither content is ever lost.

#include <string_view>

#include "dos/drives.h"
#include "drivefiles/result.h"

namespace drivefiles {

enum class SwapResult {
  Swapped,
  FinishedEarlierSwap,  // a swap cut short by an earlier run was finished instead
  NoBackup,             // left alone
  NoLiveFile,           // left alone
  HoldDoesNotFit,       // left alone: the hold file of a cut-short swap fits neither file now
  Failed,
};

// `problem`, when it failed: the file's DOS name and the reason.
struct SwapOutcome : Result {
  SwapResult result = SwapResult::Failed;
};

// Each file is replaced whole or not at all, block by block (no content is held in memory),
// in this order: the hold file gets the backup's content, the backup the live content, the
// live file the hold's; then the hold file goes.
// Killed at any moment, every content is whole in one of the three files, and the next call
// finishes what was cut short. A break or SIGTERM, SIGHUP or SIGQUIT takes effect only once
// the swap is whole.
SwapOutcome SwapWithBackup(const dos::DriveTable& drives, std::string_view live,
                           std::string_view backup, std::string_view hold);

}  // namespace drivefiles
