#pragma once
// Drives kept in host folders. The folders of all drives together are a boundary: a link is
// followed only where it stays inside one of them.

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "dos/drive.h"
#include "dos/drive_options.h"

namespace dos {

struct FolderDrives {
  std::map<char, std::shared_ptr<const Drive>> drives;  // letter 0: the current drive, letterless
  char currentLetter = 0;
  DrivePath currentDirectory;
};

// `roots` maps letters to host folders; a folder that is not there makes no drive. The current
// drive is the one whose folder holds `workingDirectory` (the deepest), the rest of the path its
// current directory; outside every drive the working directory is the root of a drive without
// a letter. Each drive leaves its folders' flushes to the caller where it is told so
// (DriveOptions::foldersFlushedByCaller). `workingIsReal`: the working directory is a real
// path already (as WorkingFolder gives it), not to be looked up again.
FolderDrives MakeFolderDrives(const std::map<char, std::string>& roots,
                              const std::string& workingDirectory,
                              bool foldersFlushedByCaller = false, bool workingIsReal = false);

// The host's working directory as a real path; "." where the host can't name it.
std::string WorkingFolder();

}  // namespace dos
