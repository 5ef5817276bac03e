#pragma once
// Carrying out a parsed command line on the drives.

#include <string>

#include "dos/drives.h"
#include "interpreter/command_line.h"

namespace vorlcmd {

struct CommandResult {
  std::string standardOutput;  // lines end in CR LF
  std::string standardError;
  int exitStatus = 0;  // 0 when the copy was made
};

// Where a write to `name` goes: an existing entry keeps its spelling, a new file is named in
// upper case, as DOS names it.
std::string HostPathForWriting(const dos::ResolvedName& name);

CommandResult CarryOut(const ParsedLine& parsed, const dos::DriveTable& drives);

}  // namespace vorlcmd
