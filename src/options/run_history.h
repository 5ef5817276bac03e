#pragma once
// The history as --history and --undo read it: a drive's runs, newest first, what each one
// changed and what it left.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "history/history_store.h"

namespace options {

struct RunView {
  history::RunRecord record;
  // For each file of record.before: its digest as the run left it (empty: no file), unknown
  // when neither the run's end nor a later run recorded it and the file can't be read now.
  std::vector<std::optional<std::string>> result;
  std::vector<bool> changed;
  bool changedAny() const;
};

struct DriveHistory {
  // Why there is none to show (no such drive, no folder for the history): the run ends with it.
  std::optional<std::string> refused;
  std::optional<history::Store> store;  // none: the history is off
  std::vector<RunView> runs;            // the drives' runs, newest first
  std::vector<std::string> drives;      // the host names of the drives
};

// The history of drive C: and, with a Windows directory, of its drive; `refused` when there is
// no such drive or no folder for the history.
DriveHistory HistoryOfDrives(const std::vector<std::string>& operands);
// Says why on standard error; the status to end with.
int RefuseHistory(const DriveHistory& refused);

// The digest of what a recorded file is now: empty when it is missing, nothing when its drive
// is not on the table or it can't be read.
std::optional<std::string> PresentDigest(const history::FileState& file);
// A kept content, read block by block: null when the history lacks it; its last read fails
// when it is not what its digest says.
std::unique_ptr<dos::ByteSource> OpenKept(const history::Store& store, const std::string& digest);
// The kept content is there and is what its digest says.
bool KeptIsWhole(const history::Store& store, const std::string& digest);
std::string DigestOfBytes(std::string_view bytes);
// The DOS name under which the drive table reaches a recorded file now; empty when none of its
// drives is the file's.
std::string DosNameNow(const history::FileState& file);

}  // namespace options
