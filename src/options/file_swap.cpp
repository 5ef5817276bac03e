#include "options/file_swap.h"

#include <signal.h>

#include "dos/drives.h"
#include "options/whole_file.h"
#include "platform/ending.h"

using namespace platform;
using namespace options;

namespace options {

namespace {

std::string_view Reason(dos::ReplaceOutcome outcome) {
  switch (outcome) {
    case dos::ReplaceOutcome::NoSpace:
      return "insufficient disk space";
    case dos::ReplaceOutcome::AccessDenied:
      return "access denied";
    case dos::ReplaceOutcome::VerifyError:
      return "verify error";
    default:
      return "file creation error";
  }
}

// Replaces the file whole; empty when done, else why not.
std::string Replace(std::string_view name, std::string_view content) {
  const dos::DriveTable& drives = dos::TheDriveTable();
  dos::ResolvedName resolved = drives.resolve(name);
  AddHostLine(resolved.problem);
  if (resolved.error != dos::FileError::None || resolved.device != dos::Device::None ||
      resolved.isFolder)
    return "cannot be written";
  std::string problem;
  dos::ReplaceOutcome outcome = drives.replaceFile(resolved, content, true, problem);
  AddHostLine(problem);
  if (outcome == dos::ReplaceOutcome::Done) return "";
  return std::string(Reason(outcome));
}

void Remove(std::string_view name) {
  dos::ResolvedName resolved = dos::TheDriveTable().resolve(name);
  AddHostLine(resolved.problem);
  std::string problem;
  if (resolved.error == dos::FileError::None && resolved.exists && !resolved.isFolder)
    dos::TheDriveTable().remove(resolved, problem);
  AddHostLine(problem);
}

SwapOutcome Failed(std::string_view name, std::string_view why) {
  return {SwapResult::Failed, std::string(name) + ": " + std::string(why)};
}

}  // namespace

namespace {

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
  WholeFile x = ReadWholeFile(live), b = ReadWholeFile(backup), h = ReadWholeFile(hold);
  for (auto [name, file] : {std::pair{live, &x}, {backup, &b}, {hold, &h}})
    if (!file->found && !file->missing) return Failed(name, file->problem);

  if (h.found) {
    if (!x.found || !b.found) return {SwapResult::HoldDoesNotFit, ""};
    if (h.bytes == x.bytes) {  // the last step was done: only the hold file was left
      Remove(hold);
      return {SwapResult::FinishedEarlierSwap, ""};
    }
    if (x.bytes == b.bytes) {  // cut short before the live file got the backup's content
      if (std::string why = Replace(live, h.bytes); !why.empty()) return Failed(live, why);
      Remove(hold);
      return {SwapResult::FinishedEarlierSwap, ""};
    }
    if (h.bytes != b.bytes) return {SwapResult::HoldDoesNotFit, ""};
    Remove(hold);  // cut short before anything but the hold file was written
  }
  if (!b.found) return {SwapResult::NoBackup, ""};
  if (!x.found) return {SwapResult::NoLiveFile, ""};
  if (x.bytes == b.bytes) return {SwapResult::Swapped, ""};

  if (std::string why = Replace(hold, b.bytes); !why.empty()) return Failed(hold, why);
  if (std::string why = Replace(backup, x.bytes); !why.empty()) {
    Remove(hold);
    return Failed(backup, why);
  }
  if (std::string why = Replace(live, b.bytes); !why.empty()) {
    // Back to where it was; should that fail too, the hold file keeps the backup's content.
    if (Replace(backup, b.bytes).empty()) Remove(hold);
    return Failed(live, why);
  }
  Remove(hold);
  return {SwapResult::Swapped, ""};
}

}  // namespace options
