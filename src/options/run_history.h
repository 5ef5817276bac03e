#pragma once
// The history as --history, --undo, --redo, --show and --forget read it: a drive's runs,
// numbered from its first recorded run upward, what each one changed and left, and which runs
// are in effect or undone.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "history/history_store.h"
#include "platform/run_context_fwd.h"

namespace options {

using platform::RunContext;

struct RunView {
  history::RunRecord record;
  std::size_t number = 0;  // the drive's runs from 1, oldest first; never renumbered
  // For each file of record.before: its digest as the run left it (empty: no file), unknown
  // when neither the run's end nor a later run recorded it and the file can't be read now.
  std::vector<std::optional<std::string>> result;
  std::vector<bool> changed;
  std::size_t undoneBy = 0;  // the undo that undid it and that no redo took back; 0: none
  bool changedAny() const;
};

// The runs that one undo took back, for a redo to bring again.
struct UndoneRuns {
  std::size_t undo = 0;           // the undo's number
  std::vector<std::size_t> runs;  // oldest first
};

struct DriveHistory {
  // Why there is none to show (no such drive, no folder for the history): the run ends with it.
  std::optional<std::string> refused;
  std::optional<history::Store> store;   // none: the history is off
  std::vector<RunView> runs;             // the drives' runs, newest first; forgotten ones left out
  std::vector<std::string> drives;       // the host names of the drives
  std::vector<std::string> unreadable;   // records that could not be read, oldest first
  std::vector<std::string> otherDrives;  // drives of the history's other runs
  std::size_t newest = 0;                // the newest number, forgotten runs counted
  std::vector<std::size_t> done;         // runs in effect that changed files, oldest first
  std::vector<UndoneRuns> undone;        // what --redo can bring back, the newest undo last

  const RunView* run(std::size_t number) const;
  // The first unreadable record newer than the run; empty when there is none.
  std::string unreadableAfter(const RunView& run) const;
};

// The history of drive C: and, with a Windows directory, of its drive; each unreadable record
// named on standard error. `refused` when there is no such drive or no folder for the history.
DriveHistory HistoryOfDrives(RunContext& context, const std::vector<std::string>& operands);
// Says why on standard error; the status to end with.
int RefuseHistory(const DriveHistory& refused);

// A file as it was before a run, and what the runs since made of it.
struct FileBefore {
  history::FileState file;              // its name and the content it goes back to
  std::size_t before = 0;               // the run it goes back to the state before
  std::optional<std::string> expected;  // what the newest run that recorded it left it
  std::size_t lastRun = 0;              // that run
};
// Every file that run `number` or a later one changed, as it was before run `number`.
std::vector<FileBefore> StateBefore(const DriveHistory& drives, std::size_t number);

// The digest of what a recorded file is now: empty when it is missing, nothing when its drive
// is not on the table or it can't be read.
std::optional<std::string> PresentDigest(RunContext& context, const history::FileState& file);
// A kept content, read block by block: null when the history lacks it; its last read fails
// when it is not what its digest says.
std::unique_ptr<dos::ByteSource> OpenKept(const history::Store& store, const std::string& digest);
// Whether the kept content is there and is what its digest says, read through once.
enum class Kept { Whole, Missing, Damaged };
Kept CheckKept(const history::Store& store, const std::string& digest);
// "is missing from the history in FOLDER" or "no longer matches its digest in FOLDER".
std::string KeptProblem(Kept kept, const history::Store& store, const std::string& digest);
std::string DigestOfBytes(std::string_view bytes);
// The DOS name under which the drive table reaches a recorded file now; empty when none of its
// drives is the file's.
std::string DosNameNow(RunContext& context, const history::FileState& file);

}  // namespace options
