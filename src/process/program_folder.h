#pragma once
// The host folder that holds the running program, found once at start.

#include <string>

namespace process {

// Remembers the folder of the running program: the host's record of it, else argv[0] when
// that names a path. Empty when neither tells.
void FindProgramFolder(const char* argumentZero);
const std::string& ProgramFolder();

}  // namespace process
