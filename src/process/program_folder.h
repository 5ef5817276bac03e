#pragma once
// The host folder that holds the running program.

#include <string>

namespace process {

// The folder of the running program: the host's record of it, else argv[0] when that names a
// path (`argumentZero` may be null). Empty when neither tells.
std::string FindProgramFolder(const char* argumentZero);

}  // namespace process
