#pragma once
// The drive table as the user set it up: each letter, its folder or image, and where that
// came from.

#include <string>
#include <utility>
#include <vector>

#include "platform/run_context_fwd.h"

namespace options {

using platform::RunContext;

struct DriveEntry {
  char letter;
  std::string place;   // the host folder or image as given
  std::string origin;  // the environment entry, or the configuration file and line
  bool usable;         // names a folder (or image) that the drive table took
  // An image with several FAT partitions, or logical drives: each as "disk.img:5", with what
  // it is ("logical drive, 8 MiB").
  std::vector<std::pair<std::string, std::string>> partitions = {};
  std::string format = {};  // of a VHD image: "a dynamic VHD..."; "" otherwise
};

struct DriveReport {
  std::vector<DriveEntry> drives;  // in letter order
  std::vector<std::string> notes;  // mounts that give no drive, files that could not be read
  char currentLetter = 0;          // 0: the current drive has no letter
  std::string currentDirectory;    // DOS path on the current drive, from its root ("\VORLANE")
  std::string letterlessRoot;      // the host folder that is the root of a drive without letter
};

DriveReport ListDrives(RunContext& context);

// Letters set up to name a disk image that the drive table refused (damaged, in use, of
// another format): a run that reads them tells nothing true about them.
std::vector<char> RefusedImageLetters(RunContext& context);

}  // namespace options
