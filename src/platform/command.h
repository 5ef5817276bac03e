#pragma once
// Handing a command line to the command interpreter.

#include <string_view>

#include "platform/call_site.h"

inline constexpr std::size_t kLongestCommandLine = 124;

// Runs `commandLine` through the interpreter that COMSPEC names (else the vorlcmd beside this
// program) and returns when it has finished: true when the interpreter reported success. A
// failure also makes the normal end give exit status 1.
bool RunCommand(std::string_view commandLine, CallSite where = {});
