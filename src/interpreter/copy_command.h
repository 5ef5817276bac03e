#pragma once
// Carrying out a parsed command line on the drives.
// Errors: a CommandResult holds the exit status, the messages and the drives' host lines;
// vorlcmd's main returns that status.

#include <string>
#include <vector>

#include "dos/drives.h"
#include "interpreter/command_line.h"

namespace interpreter {

struct CommandResult {
  std::string standardOutput;  // what goes to the inherited output; lines end in CR LF
  std::string standardError;
  int exitStatus = 0;                 // 0 when the copy was made
  std::vector<std::string> problems;  // lines for the host user about the drives, each once
};

// `stop`, when given, is asked between blocks of the copy; when it says so the copy ends
// unfinished, its destination as it was.
CommandResult CarryOut(const ParsedLine& parsed, const dos::DriveTable& drives,
                       bool (*stop)() = nullptr);

}  // namespace interpreter
