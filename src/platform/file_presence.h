#pragma once
// Whether a DOS name is a file on the drives, and a file's bytes block by block: for the
// checks that only look, so nothing here fails the run.

#include <functional>
#include <string_view>

#include "platform/run_context_fwd.h"

namespace platform {

enum class Presence {
  There,    // a file (or a device)
  Missing,  // no such file: a folder on its way, or the file itself, is not there
  NoDrive,  // its drive does not exist here
  Unknown,  // the drive could not say (a read error, a refused look-up)
};

Presence PresenceOf(RunContext& context, std::string_view dosName);

// Hands `each` the file's blocks in turn until it returns false or the file ends. False when
// the file could not be opened; a read that fails ends it early.
bool ReadFileBlocks(RunContext& context, std::string_view dosName,
                    const std::function<bool(std::string_view block)>& each);

}  // namespace platform
