#pragma once
// Handing a command line to the command interpreter.

#include <string>
#include <string_view>

#include "platform/call_site.h"
#include "platform/run_context_fwd.h"

namespace platform {

inline constexpr std::size_t kLongestCommandLine = 124;

// Expected: a command that may well fail and whose failure means nothing (the backup of a file
// that is not there). DOS sends all that such a COPY says to the null device, so nothing it
// writes to standard error is shown, and its failure leaves the exit status alone.
enum class CommandFailure { Counts, Expected };

// Runs `commandLine` through the interpreter that COMSPEC names (else the vorlcmd beside this
// program) and returns when it has finished: true when the interpreter reported success. A
// failure that counts also makes the normal end give exit status 1.
bool RunCommand(RunContext& context, std::string_view commandLine, CommandFailure failure,
                CallSite where = {});
inline bool RunCommand(RunContext& context, std::string_view commandLine, CallSite where = {}) {
  return RunCommand(context, commandLine, CommandFailure::Counts, where);
}
// The same for a line that writes the file `writes` names.
bool RunCommand(RunContext& context, std::string_view commandLine, std::string_view writes,
                CommandFailure failure, CallSite where);

// Why drive `letter` (A to Z) has none: which variable to set, or what is wrong with it.
std::string WhyNoDrive(char letter);

// Puts on disk the folder entries that the commands run since the last call wrote, before the
// next step may depend on them (a live file is replaced only once its backup's name is on
// disk). Where the interpreter is this program's own, it leaves that to this call.
void FlushWrittenFolders(RunContext& context);

}  // namespace platform
