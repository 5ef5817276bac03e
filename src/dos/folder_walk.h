#pragma once
// Following a DOS path down a host folder one entry at a time, each link read and followed by
// hand from an open folder, so that what is checked is what is used: a walk never leaves the
// folders of the drives.

#include <sys/stat.h>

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
  bool holds(const std::string& path) const;
  // The drive folder that `path` names, by its real path or as it was given.
  const Root* named(const std::string& path) const;
  // The deepest drive folder that holds `path`.
  const Root* holder(const std::string& path) const;

 private:
  std::vector<Root> roots_;
};

// Where a path on a folder drive leads: an entry of an open folder, every link on the way
// followed and checked against the boundary.
struct Located {
  FileError error = FileError::None;
  bool outside = false;
  Handle folder;           // O_PATH handle of the folder that holds the entry
  std::string folderPath;  // its real host path
  std::string leaf;        // the entry's host name; empty: the folder itself
  std::string unusedName;  // another entry of the folder with the same DOS name, not used
  bool exists = false;
  struct stat info {};  // of the entry (never a link) when it exists
};

// Walks `path` down from the drive folder `root` (a real path), matching each component
// without regard to case; a new last component gets an upper-case name. Without `followLast`
// a link as the last component is the entry itself.
Located Locate(const std::string& root, const Boundary& boundary, const DrivePath& path,
               bool followLast = true);

// `path` is `folder` or lies below it; both are real paths.
bool Within(const std::string& path, const std::string& folder);
// `path` as an absolute path without "." or "..", for comparing with what links name.
std::string GivenPath(const std::string& path, const std::string& workingDirectory);
std::vector<std::string> SplitHostPath(std::string_view path);

}  // namespace dos
