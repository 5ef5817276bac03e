#pragma once
// The history as --history and --undo read it: a drive's runs, newest first, what each one
// changed and what it left.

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
  std::optional<history::Store> store;  // none: the history is off
  std::vector<RunView> runs;            // the drives' runs, newest first
  std::vector<std::string> drives;      // the host names of the drives
};

// The history of drive C: and, with a Windows directory, of its drive. Ends the run with a
// line on standard error when there is no such drive or no folder for the history.
DriveHistory HistoryOfDrives(const std::vector<std::string>& operands);

// The digest of what a recorded file is now: empty when it is missing, nothing when its drive
// is not on the table or it can't be read.
std::optional<std::string> PresentDigest(const history::FileState& file);
// A kept content, whole; false when the history lacks it.
bool ReadKept(const history::Store& store, const std::string& digest, std::string& bytes);
std::string DigestOfBytes(std::string_view bytes);

}  // namespace options
