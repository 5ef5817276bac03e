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

struct DosboxDrives {
  std::map<char, DosboxMount> mounts;  // upper-case letters
  std::vector<DosboxSkipped> skipped;
  std::vector<std::string> unreadable;  // configuration files that could not be read
};

// Reads one configuration file's text into `drives`; later lines win over earlier ones.
// Relative paths are taken from `folder`, the configuration file's own; ~ is `home`.
void ReadDosboxConfig(std::string_view text, const std::string& file, const std::string& folder,
                      const std::string& home, DosboxDrives& drives);

// The files that VORLANE_DOSBOX_CONF names (separated by ':'), read in order.
DosboxDrives DosboxDrivesFromEnvironment();

// Adds the letters that the DOSBox configuration maps and `roots` does not.
void AddDosboxDrives(std::map<char, std::string>& roots);

}  // namespace dos
