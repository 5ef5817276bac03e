#include "options/file_swap.h"

#include <signal.h>

#include "dos/drives.h"
#include "options/whole_file.h"
#include "platform/ending.h"

using namespace platform;
using namespace options;

namespace options {

namespace {

void Remove(std::string_view name) {
  dos::ResolvedName resolved = dos::TheDriveTable().resolve(name);
  AddHostLine(resolved.problem);
  std::string problem;
  if (resolved.error == dos::FileError::None && resolved.exists && !resolved.isFolder)
    dos::TheDriveTable().remove(resolved, problem);
  AddHostLine(problem);
}

SwapOutcome Failed(std::string_view why) {
  return {SwapResult::Failed, std::string(why)};
}

bool Same(std::string_view a, std::string_view b) {
  return CompareFiles(a, b, false).same;
}

// A break or a request to end waits until the swap is whole, then ends the run as it would
// have: no hold file is left for the next run to finish.
class EndingsHeld {
 public:
  EndingsHeld() {
    sigset_t held;
    sigemptyset(&held);
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&held, signal);
    sigprocmask(SIG_BLOCK, &held, &saved_);
  }
  ~EndingsHeld() { sigprocmask(SIG_SETMASK, &saved_, nullptr); }

 private:
  sigset_t saved_;
};

}  // namespace

SwapOutcome SwapWithBackup(std::string_view live, std::string_view backup, std::string_view hold) {
  EndingsHeld held;
  FileLook x = DriveFileReader(live).look(), b = DriveFileReader(backup).look(),
           h = DriveFileReader(hold).look();
  for (auto [name, file] : {std::pair{live, &x}, {backup, &b}, {hold, &h}})
    if (!file->found && !file->missing) return Failed(std::string(name) + ": " + file->problem);

  if (h.found) {
    if (!x.found || !b.found) return {SwapResult::HoldDoesNotFit, ""};
    if (Same(hold, live)) {  // the last step was done: only the hold file was left
      Remove(hold);
      return {SwapResult::FinishedEarlierSwap, ""};
    }
    if (Same(live, backup)) {  // cut short before the live file got the backup's content
      if (std::string why = CopyOnDrives(hold, live); !why.empty()) return Failed(why);
      Remove(hold);
      return {SwapResult::FinishedEarlierSwap, ""};
    }
    if (!Same(hold, backup)) return {SwapResult::HoldDoesNotFit, ""};
    Remove(hold);  // cut short before anything but the hold file was written
  }
  if (!b.found) return {SwapResult::NoBackup, ""};
  if (!x.found) return {SwapResult::NoLiveFile, ""};
  if (Same(live, backup)) return {SwapResult::Swapped, ""};

  if (std::string why = CopyOnDrives(backup, hold); !why.empty()) return Failed(why);
  if (std::string why = CopyOnDrives(live, backup); !why.empty()) {
    Remove(hold);
    return Failed(why);
  }
  if (std::string why = CopyOnDrives(hold, live); !why.empty()) {
    // Back to where it was; should that fail too, the hold file keeps the backup's content.
    if (CopyOnDrives(hold, backup).empty()) Remove(hold);
    return Failed(why);
  }
  Remove(hold);
  return {SwapResult::Swapped, ""};
}

}  // namespace options
