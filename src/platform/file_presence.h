#pragma once
// What the checks and the switch's advice look up on the drives: whether a DOS name is a
// file, its bytes block by block, its line ends, where the current directory is. They only
// look, so nothing here fails the run.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/run_context_fwd.h"

namespace platform {

enum class Presence {
  There,     // a file (or a device)
  Missing,   // no such file (a folder by that name is none)
  NoFolder,  // a folder on its way is not there: nothing else in that folder is either
  NoDrive,   // its drive does not exist here
  Unknown,   // the drive could not say (a read error, a refused look-up)
};

Presence PresenceOf(RunContext& context, std::string_view dosName);

// PresenceOf for many names in few folders: each folder is read once for them all. For a while
// in which nothing changes the drives.
class PresenceLookUps {
 public:
  explicit PresenceLookUps(RunContext& context);
  ~PresenceLookUps();
  Presence of(std::string_view dosName);

 private:
  struct Kept;
  RunContext& context_;
  std::unique_ptr<Kept> kept_;
};

// Hands `each` the file's blocks in turn until it returns false or the file ends. False when
// the file could not be opened; a read that fails ends it early.
bool ReadFileBlocks(RunContext& context, std::string_view dosName,
                    const std::function<bool(std::string_view block)>& each);

// True when the drive says that `name` is no file at all: its drive, a folder on its way or the
// file itself is not there. A file, a folder, a device, or a name the drive could not look up
// is not missing.
bool FileIsMissing(RunContext& context, std::string_view name);

// True when the file, up to its first Ctrl-Z, has a line feed without a carriage return
// before it; false also when it can't be read.
bool FileHasBareLineFeed(RunContext& context, std::string_view name);
// The current drive and directory as the user finds it on the host: the working directory,
// or with VORLANE_CURRENT the DOS directory and the folder or image of its drive.
std::string CurrentFolderOnTheHost(RunContext& context);

}  // namespace platform
