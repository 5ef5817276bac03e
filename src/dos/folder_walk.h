#pragma once
// Following a DOS path down a host folder one entry at a time, each link read and followed by
// hand from an open folder, so that what is checked is what is used: a walk never leaves the
// folders of the drives.

#include <dirent.h>
#include <sys/stat.h>

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "dos/drive.h"
#include "dos/host_handle.h"

namespace dos {

// The folders of every drive, open, for following links against.
class Boundary {
 public:
  struct Root {
    std::string path;   // real host path
    std::string given;  // as the user named it, made absolute: links may name it so too
    Handle folder;
  };
  // `path` is a real path; a folder that can't be opened is left out.
  void add(const std::string& path, const std::string& given);
  // The same, with the folder open already (O_PATH will do).
  void add(const std::string& path, const std::string& given, Handle folder);
  bool holds(const std::string& path) const;
  // The drive folder that `path` names, by its real path or as it was given.
  const Root* named(const std::string& path) const;
  // The deepest drive folder that holds `path`.
  const Root* holder(const std::string& path) const;

 private:
  std::vector<Root> roots_;
};

// The folder a walk is in: a handle of its own, or at a drive's root the boundary's, borrowed
// (the boundary outlives every walk).
class WalkFolder {
 public:
  WalkFolder& operator=(Handle own) {
    own_ = std::move(own);
    borrowed_ = -1;
    return *this;
  }
  void borrow(int folder) {
    own_.reset();
    borrowed_ = folder;
  }
  int get() const { return own_ ? own_.get() : borrowed_; }
  explicit operator bool() const { return get() >= 0; }
  // A handle of its own from here on, for what outlives the walk: false where the host would
  // give no further handle.
  bool own();

 private:
  Handle own_;
  int borrowed_ = -1;
};

// Where a path on a folder drive leads: an entry of an open folder, every link on the way
// followed and checked against the boundary.
struct Located {
  FileError error = FileError::None;
  bool outside = false;
  WalkFolder folder;       // O_PATH handle of the folder that holds the entry
  std::string folderPath;  // its real host path
  std::string leaf;        // the entry's host name; empty: the folder itself
  std::string unusedName;  // another entry of the folder with the same DOS name, not used
  bool exists = false;
  struct stat info {};        // of the entry (never a link) when it exists
  bool folderStated = false;  // `folderInfo` is the folder's, as the walk entered it
  struct stat folderInfo {};
};

// Walks `path` down from the drive folder `root` (a real path), matching each component
// without regard to case; a new last component gets an upper-case name. Without `followLast`
// a link as the last component is the entry itself; without `findUnused`, `unusedName` is not
// looked for.
Located Locate(const std::string& root, const Boundary& boundary, const DrivePath& path,
               bool followLast = true, bool findUnused = true);
// Walks down to the folder `path` as Locate does to the folder of a file in it: `folder` is the
// folder itself (`leaf` empty), `exists` where it is there.
Located LocateFolder(const std::string& root, const Boundary& boundary, const DrivePath& path);

struct FolderEntry {
  std::string name;
  unsigned char type = DT_UNKNOWN;  // as a listing gives it
};

struct Match {
  std::optional<std::string> entry;  // none: nothing matches
  std::string unused;                // another entry of the same name, where one is seen
  unsigned char type = DT_UNKNOWN;   // of `entry`
  bool stated = false;               // `info` is the entry's own, found as it was matched
  struct stat info {};
};

// The entry of a host folder that a DOS component names, by one rule whatever the spelling:
// the upper-case spelling where there is one, else the one with its letters in lower case,
// else the first in byte order of the entries that match without regard to case. The first two
// are found without listing the folder, which a name of any other spelling needs, unless the
// folder is big and the name short enough to try its every spelling.
class EntryMatcher {
 public:
  // `folder` stays open while the matcher is used. With `keepListing`, a listing made for one
  // name answers every name after it, as the folder was then.
  explicit EntryMatcher(int folder, bool keepListing = false);
  // `wantFolder`: only a folder, or a link, may match. `findUnused`: `unused` is looked for
  // also where that takes a look of its own.
  DriveResult<FileError, Match> match(const std::string& component, bool wantFolder,
                                      bool findUnused = true);

 private:
  // A folder whose listing costs what trying this many spellings does is listed at once
  // for many names: a folder of a block.
  static constexpr std::size_t kListedAtOnce = 16;
  bool there(const std::string& spelling, bool wantFolder, unsigned char& type,
             struct stat* info = nullptr) const;
  FileError list(const std::string& component);
  int folder_;
  bool keep_;
  bool triedListing_ = false;
  // The listed entries of the upper-case name `upper`.
  std::span<const FolderEntry> sameName(const std::string& upper) const;
  // The entries in upper-case order, those of one name as listed; without `keep_`, only the
  // component's.
  std::optional<std::vector<FolderEntry>> listed_;
  std::span<const FolderEntry> same_;  // those of the name matched, where listed
};

// `path` is `folder` or lies below it; both are real paths.
bool Within(const std::string& path, const std::string& folder);
// `path` as an absolute path without "." or "..", for comparing with what links name.
std::string GivenPath(const std::string& path, const std::string& workingDirectory);
std::vector<std::string> SplitHostPath(std::string_view path);

}  // namespace dos
