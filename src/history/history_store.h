#pragma once
// The history on the host: one record for each run that changed files, what each file was
// before (and, once the run has ended, after), and every content once, named by its SHA-256.
//
//   FOLDER/contents/<sha256>     a content, whole
//   FOLDER/runs/<id>.run         a run's record: time, command line, the files before it
//   FOLDER/runs/<id>.end         the same files as the run left them
//
// Each file is written under a temporary name, flushed, renamed into place, and its folder
// flushed: killed at any moment, a file is whole or absent. A record names only contents that
// are already on the disk.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dos/drive.h"

namespace history {

// A file as a run found it or left it.
struct FileState {
  std::string drive;   // the drive's host name (dos::Drive::hostName)
  std::string path;    // from the drive's root, upper case, components joined by '\'
  std::string shown;   // as the user knows it: "C:\CONFIG.SYS"
  std::string digest;  // empty: there was no such file
  bool operator==(const FileState&) const = default;
};

struct RunRecord {
  std::string id;         // the runs' ids sort as they began
  std::int64_t time = 0;  // seconds since 1970 (UTC)
  std::string commandLine;
  std::vector<FileState> before;
  bool ended = false;  // `after` was recorded
  std::vector<FileState> after;
  // What the run was to the way back: empty for a run that changed files of its own accord,
  // "undo ID" for one that went back to before run ID, "redo ID" for one that took back the
  // undo ID.
  std::string step;
  // --forget left only the run's place: its number stays, its contents are gone.
  bool forgotten = false;
};

// The runs of a history, oldest first, and the records among them that could not be read.
struct RunList {
  std::vector<RunRecord> records;
  std::vector<std::string> unreadable;  // host paths of records, oldest first
};

// The history held while it is changed: a run holds it shared from its first kept content until
// its record names them all; --forget holds it alone, so that it never removes a content that a
// run under way has kept and not yet named.
class HistoryHold {
 public:
  HistoryHold() = default;
  HistoryHold(HistoryHold&& other) noexcept : handle_(other.handle_) { other.handle_ = -1; }
  HistoryHold& operator=(HistoryHold&&) = delete;
  ~HistoryHold();
  explicit operator bool() const { return handle_ >= 0; }

 private:
  friend class Store;
  int handle_ = -1;
};

// Where the history is: VORLANE_HISTORY ("off": nowhere), else $XDG_STATE_HOME/vorlane, else
// $HOME/.local/state/vorlane.
struct Location {
  bool off = false;
  std::string folder;  // empty with `problem` when no folder can be named
  std::string problem;
};
Location HistoryLocation();

// A new run's id: the time, then the process.
std::string NewRunId(std::int64_t& seconds);

class Store {
 public:
  explicit Store(std::string folder) : folder_(std::move(folder)) {}
  const std::string& folder() const { return folder_; }

  // Makes the folders where they are missing; false with `problem`.
  bool prepare(std::string& problem) const;
  // The contents and the record of what the files were: RunBegin (run_begin.h), flushed before
  // the run's first command. What they became is not: a later run keeps those contents as its
  // own "before", and a record of the end that a crash loses leaves the run shown as cut short.
  bool writeEnd(const RunRecord& record, std::string& problem) const;

  // Shared, or alone; waits for the holders there are. Empty with `problem` when the history
  // can't be held.
  HistoryHold hold(bool alone, std::string& problem) const;

  // Every whole record, oldest first, and the records that are not whole.
  RunList runs() const;
  // What remains of a forgotten run: its place. False with `problem`.
  bool forget(const RunRecord& record, std::string& problem) const;
  // Removes every kept content that none of `records` names; the bytes it freed.
  std::uint64_t removeContentsNotNamed(const std::vector<RunRecord>& records) const;
  // A kept content, read in blocks; null when it is not there.
  std::unique_ptr<dos::ByteSource> open(const std::string& digest) const;

 private:
  bool writeWhole(const std::string& name, const std::string& text, bool flushed,
                  std::string& problem) const;
  std::string folder_;
};

// The texts of a record, as they are written and read.
std::string RecordText(const RunRecord& record, bool after);
// False when the text is no whole record.
bool ParseRecord(const std::string& text, RunRecord& record, bool after);

}  // namespace history
