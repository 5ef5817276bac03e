#pragma once
// Facts of a text on a drive: whether it is there, and what DOS would make of its lines.

#include <string_view>

#include "dos/drives.h"
#include "drivefiles/drive_file.h"

namespace drivefiles {

// What a copy in text mode takes of a file: the bytes before the first Ctrl-Z.
std::string_view UpToCtrlZ(std::string_view bytes);

// A line feed that no carriage return comes before, which DOS runs together with the next line,
// looked for in a text that comes in pieces.
class BareLineFeedScan {
 public:
  // Takes the next piece; true once a bare line feed has been seen.
  bool add(std::string_view piece);
  bool found() const { return found_; }

 private:
  bool afterCr_ = false;
  bool found_ = false;
};
bool HasBareLineFeed(std::string_view text);

// `done` when the name leads to an existing file. `missing` when the drive says that it is no
// file at all: its drive, a folder on its way or the file itself is not there. A folder, a
// device, or a name the drive could not look up is not missing. Nothing is read.
FileLook LookUp(const dos::DriveTable& drives, std::string_view dosName);

struct TextFacts : FileLook {
  bool blank = true;          // nothing but blanks
  bool bareLineFeed = false;  // a LF that no CR comes before
};
// The text up to its first Ctrl-Z; with `toFirstBareLineFeed`, only as far as the first bare line
// feed (then `blank` says nothing).
TextFacts TextFactsOf(const dos::DriveTable& drives, std::string_view dosName,
                      bool toFirstBareLineFeed = false);

}  // namespace drivefiles
