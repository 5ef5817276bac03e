#pragma once
// Setting up the platform once, running the program's logic, and leaving with its status.

#include <string_view>

#include "platform/text.h"

namespace platform {

// The command tail: the program's arguments joined with single blanks, bytes unchanged.
Text CommandTailOf(int argc, char** argv);

// Returns the exit status of the run; `logic`, given the command tail, ends it through one of
// the endings. Failure reports name `moduleName`.
int RunProgram(int argc, char** argv, std::string_view moduleName,
               void (*logic)(const Text& commandTail));

}  // namespace platform
