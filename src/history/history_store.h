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
  // Keeps what `source` gives; its digest, or empty with `problem`. Flushed; the folder that
  // names it is flushed by flushContents().
  std::string keep(dos::ByteSource& source, std::string& problem) const;
  bool flushContents(std::string& problem) const;
  // The record of what the files were is flushed before the run's first command. What they
  // became is not: a later run keeps those contents as its own "before", and a record of the
  // end that a crash loses leaves the run shown as cut short.
  bool writeBegin(const RunRecord& record, std::string& problem) const;
  bool writeEnd(const RunRecord& record, std::string& problem) const;

  // Every whole record, oldest first.
  std::vector<RunRecord> runs() const;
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
