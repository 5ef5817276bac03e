#pragma once
// Drives kept in host folders. The folders of all drives together are a boundary: a link is
// followed only where it stays inside one of them.

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "dos/drive.h"

namespace dos {

struct FolderDrives {
  std::map<char, std::shared_ptr<const Drive>> drives;  // letter 0: the current drive, letterless
  char currentLetter = 0;
  DrivePath currentDirectory;
};

// `roots` maps letters to host folders; a folder that is not there makes no drive. The current
// drive is the one whose folder holds `workingDirectory` (the deepest), the rest of the path its
// current directory; outside every drive the working directory is the root of a drive without
// a letter.
FolderDrives MakeFolderDrives(const std::map<char, std::string>& roots,
                              const std::string& workingDirectory);

std::string WorkingFolder();

// By default a replacement puts its rename on disk (flushes its folder) before commit returns.
// A caller that flushes every folder it wrote (DriveTable::flushFolderOf) before anything
// depends on the renames may turn that off; vorlset tells its own vorlcmd so through
// kCallerFlushesFolders=1 in the environment.
void SetFoldersFlushedByCaller(bool byCaller);
inline constexpr const char* kCallerFlushesFolders = "VORLANE_CALLER_FLUSHES_FOLDERS";

}  // namespace dos
