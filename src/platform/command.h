#pragma once
// Handing a command line to the command interpreter.

#include <string_view>

#include "platform/call_site.h"

inline constexpr std::size_t kLongestCommandLine = 124;

// Runs `commandLine` through the interpreter that COMSPEC names (else the vorlcmd beside this
// program) and returns when it has finished: true when the interpreter reported success. A
// failure also makes the normal end give exit status 1.
bool RunCommand(std::string_view commandLine, CallSite where = {});
// The same for a line that writes the file `writes` names.
bool RunCommand(std::string_view commandLine, std::string_view writes, CallSite where);

// Puts on disk the folder entries that the commands run since the last call wrote, before the
// next step may depend on them (a live file is replaced only once its backup's name is on
// disk). Where the interpreter is this program's own, it leaves that to this call.
void FlushWrittenFolders();
