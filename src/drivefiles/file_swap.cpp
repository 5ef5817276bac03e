#include "drivefiles/file_swap.h"

#include "drivefiles/drive_file.h"
#include "process/held_signals.h"

namespace drivefiles {

namespace {

// One swap: its steps, each noting the drives' lines.
class Swap {
 public:
  explicit Swap(const dos::DriveTable& drives) : drives_(drives) {}

  SwapOutcome& ended(SwapResult result) {
    outcome_.result = result;
    outcome_.done = result != SwapResult::Failed;
    return outcome_;
  }
  SwapOutcome& failed(std::string why) {
    outcome_.problem = std::move(why);
    return ended(SwapResult::Failed);
  }
  FileLook look(std::string_view name) {
    FileLook look = DriveFileReader(drives_, name).look();
    outcome_.noteAll(look);
    return look;
  }
  bool same(std::string_view a, std::string_view b) {
    Comparison comparison = CompareFiles(drives_, a, b, false);
    outcome_.noteAll(comparison.first);
    outcome_.noteAll(comparison.second);
    return comparison.same;
  }
  // Empty when done, else why not.
  std::string copy(std::string_view from, std::string_view to) {
    Result copied = CopyOnDrives(drives_, from, to);
    outcome_.noteAll(copied);
    return copied.done ? std::string() : copied.problem;
  }
  void remove(std::string_view name) { outcome_.noteAll(RemoveFile(drives_, name)); }

 private:
  const dos::DriveTable& drives_;
  SwapOutcome outcome_;
};

}  // namespace

SwapOutcome SwapWithBackup(const dos::DriveTable& drives, std::string_view live,
                           std::string_view backup, std::string_view hold) {
  // A break or a request to end waits until the swap is whole, then ends the run as it would
  // have: no hold file is left for the next run to finish.
  process::EndingSignalsHeld held;
  Swap swap(drives);
  FileLook x = swap.look(live), b = swap.look(backup), h = swap.look(hold);
  for (auto [name, file] : {std::pair{live, &x}, {backup, &b}, {hold, &h}})
    if (!file->found() && !file->missing)
      return swap.failed(std::string(name) + ": " + file->problem);

  if (h.found()) {
    if (!x.found() || !b.found()) return swap.ended(SwapResult::HoldDoesNotFit);
    if (swap.same(hold, live)) {  // the last step was done: only the hold file was left
      swap.remove(hold);
      return swap.ended(SwapResult::FinishedEarlierSwap);
    }
    if (swap.same(live, backup)) {  // cut short before the live file got the backup's content
      if (std::string why = swap.copy(hold, live); !why.empty()) return swap.failed(why);
      swap.remove(hold);
      return swap.ended(SwapResult::FinishedEarlierSwap);
    }
    if (!swap.same(hold, backup)) return swap.ended(SwapResult::HoldDoesNotFit);
    swap.remove(hold);  // cut short before anything but the hold file was written
  }
  if (!b.found()) return swap.ended(SwapResult::NoBackup);
  if (!x.found()) return swap.ended(SwapResult::NoLiveFile);
  if (swap.same(live, backup)) return swap.ended(SwapResult::Swapped);

  if (std::string why = swap.copy(backup, hold); !why.empty()) return swap.failed(why);
  if (std::string why = swap.copy(live, backup); !why.empty()) {
    swap.remove(hold);
    return swap.failed(why);
  }
  if (std::string why = swap.copy(hold, live); !why.empty()) {
    // Back to where it was; should that fail too, the hold file keeps the backup's content.
    if (swap.copy(hold, backup).empty()) swap.remove(hold);
    return swap.failed(why);
  }
  swap.remove(hold);
  return swap.ended(SwapResult::Swapped);
}

}  // namespace drivefiles
