#pragma once
// What the program that makes the drive table tells every drive in it, once for the process.

#include <string>
#include <vector>

namespace dos {

class ImageFile;

// Who else is writing the image now (a program that takes no lock, as mtools), "" when nobody.
using OtherWriterCheck = std::string (*)(const ImageFile& image);

struct DriveOptions {
  // By default a folder drive's replacement puts its rename on disk (flushes its folder) before
  // commit returns. A caller that flushes every folder it wrote (DriveTable::flushFolderOf)
  // before anything depends on the renames may turn that off; vorlset tells its own vorlcmd so
  // through kCallerFlushesFolders=1 in the environment. A copy into an image of a run then
  // leaves the flush that puts its entry on disk to the run's next change or to that call.
  bool foldersFlushedByCaller = false;
  // Asked right before a change to an image is made visible: a change that another writer
  // meets is taken back and refused. None: nobody is looked for.
  OtherWriterCheck otherWriterCheck = nullptr;
  // The run this process is a copy of (kRunVariable), so that the copies of one run check an
  // image once (fat_check.h); empty outside a run.
  std::string checkingRun;
  // The run looked for writers that take no lock (otherWriterCheck) of its images before its
  // first command and found none, each image's host file then as one of these stamps says
  // (HostStampOf): a copy in that run trusts the look while the image is so.
  std::vector<std::string> runLookedAt;
};

inline constexpr const char* kCallerFlushesFolders = "VORLANE_CALLER_FLUSHES_FOLDERS";

}  // namespace dos
