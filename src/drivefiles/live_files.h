#pragma once
// The live files as the history knows them: by the host's name of their drive and their path
// from its root, which stay the same from run to run whatever letter the drive has.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "dos/drives.h"
#include "drivefiles/result.h"

namespace drivefiles {

// `done` when the name leads to a file that can be kept: not for no drive, a device, a
// folder, a folder on its way that is missing, or a drive the host does not keep.
struct LiveFile : Result {
  std::string drive;  // the drive's host name (dos::Drive::hostName)
  std::string path;   // from the drive's root, upper case, components joined by '\'
  std::string shown;  // as the user knows it: "C:\CONFIG.SYS"
  dos::ResolvedName resolved;
};
LiveFile Locate(const dos::DriveTable& drives, std::string_view dosName);
// A located file and, where it is there, the file open for reading: the name walked once.
struct OpenedLiveFile {
  LiveFile file;
  dos::OpenResult opened{dos::FileError::NoSuchFile};
};
OpenedLiveFile LocateAndOpen(const dos::DriveTable& drives, std::string_view dosName);

// The DOS name under which the drive table reaches the file `path` of the drive the host
// knows as `drive` now; empty when none of its drives is that one.
std::string DosNameNow(const dos::DriveTable& drives, const std::string& drive,
                       const std::string& path);

// Hands the present content of an opened live file to `take` (a missing file gives it nothing
// and `done`, with `missing` set): not done when the drive could not open or read it
// (`unreadable`), or when what `take` gives back is not done (its problem says why).
struct PresentTaken : Result {
  bool missing = false;
  bool unreadable = false;
};
PresentTaken TakePresent(OpenedLiveFile& opened,
                         const std::function<Result(dos::ByteSource&)>& take);

}  // namespace drivefiles
