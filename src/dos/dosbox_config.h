#pragma once
// Drive letters that DOSBox configuration files give to folders and hard-disk images: the
// mount and imgmount lines of their [autoexec] sections.

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace dos {

// Where a line of a configuration file stands.
struct ConfigPlace {
  std::string file;
  int line = 0;
};

struct DosboxMount {
  std::string path;  // host folder or image, with ~ and relative paths resolved
  ConfigPlace place;
};

// A mount line that gives no drive here: a CD-ROM, ISO, floppy or overlay, or not understood.
struct DosboxSkipped {
  std::string what;  // e.g. "D: CD-ROM /media/cdrom"
  ConfigPlace place;
};

// A configuration file that gives no drives, and why.
struct DosboxUnread {
  std::string file;
  std::string why;  // e.g. "cannot be read"
};

struct DosboxDrives {
  std::map<char, DosboxMount> mounts;  // upper-case letters
  std::vector<DosboxSkipped> skipped;
  std::vector<DosboxUnread> unread;
  // Letters whose last mount line names a relative path while the folder DOSBox starts in is
  // not known (VORLANE_DOSBOX_DIR unset): no drive; `path` as the line gives it.
  std::map<char, DosboxMount> unplaced;
};

// DOSBox's shell runs lines of [autoexec] of up to this many bytes; no DOSBox takes longer.
inline constexpr std::size_t kLongestDosboxLine = 4096;

// Reads one configuration file's text into `drives`; later lines win over earlier ones.
// Relative paths are taken from `startFolder`, the folder DOSBox starts in, as DOSBox takes
// them (empty: not known, and such a line gives no drive); ~ is `home`. False
// (and `why` set, nothing taken from the file) for an [autoexec] line longer than any DOSBox
// takes.
bool ReadDosboxConfig(std::string_view text, const std::string& file,
                      const std::string& startFolder, const std::string& home, DosboxDrives& drives,
                      std::string* why = nullptr);

// The files that VORLANE_DOSBOX_CONF names (separated by ':'), read in order, each block by
// block, relative paths taken from VORLANE_DOSBOX_DIR; a file that is not a regular file is not
// opened for reading, so that a FIFO or a device neither waits nor fills memory.
DosboxDrives DosboxDrivesFromEnvironment();

// Why `letter` has no drive when its DOSBox mount line names a relative path and
// VORLANE_DOSBOX_DIR is not set; empty otherwise.
std::string UnplacedDosboxDriveAdvice(char letter);

// Adds the letters that the DOSBox configuration maps and `roots` does not.
void AddDosboxDrives(std::map<char, std::string>& roots);

}  // namespace dos
