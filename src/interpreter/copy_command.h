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

CommandResult CarryOut(const ParsedLine& parsed, const dos::DriveTable& drives);

}  // namespace vorlcmd
