#pragma once
// The console's back end, which only the platform and the start-ups see: the host that shows
// the screen and reads the keyboard (terminal/console_host.h), the console's state, and putting
// the host back at the end.

#include <string>
#include <string_view>
#include <vector>

#include "platform/console.h"
#include "platform/run_context_fwd.h"
#include "process/child_process.h"
#include "terminal/console_host.h"

namespace platform {

using process::ChildErrors;
using process::ChildOutcome;
using terminal::ConsoleHost;
using terminal::ConsoleState;

void StartConsole(RunContext& context, ConsoleHost& host, ConsoleState initial);
ConsoleState& TheConsoleState(RunContext& context);
ConsoleHost& TheConsoleHost(RunContext& context);
// At every ending: the screen as the program left it, the host's own settings back.
void RestoreConsole(RunContext& context);

// Bytes for standard output: into the file or pipe when it is redirected, else onto the
// screen at the cursor as a DOS console shows them.
void WriteStandardOutput(RunContext& context, std::string_view bytes);
void ShowScreen(RunContext& context);
bool InteractiveConsole(RunContext& context);

// How the screen takes what a child writes: as a DOS console shows a DOS program's output (LF
// one row down, the column kept), or as a terminal shows a host program's (LF also back to
// column 1).
enum class OutputKind { Dos, Host };

// RunChild with the child's output shown on the screen unless standard output is redirected.
// The keyboard stays in the console's mode meanwhile: nothing typed is echoed or becomes a
// signal, and keys wait for the next read. A break typed, or a SIGINT, SIGTERM, SIGHUP or
// SIGQUIT that comes, while it runs ends the run once it has ended (SIGINT as a break); so
// does a break typed before it starts, in which case it is not started.
ChildOutcome RunChildOnConsole(RunContext& context, const std::string& program,
                               const std::vector<std::string>& arguments,
                               ChildErrors errors = ChildErrors::Shown,
                               OutputKind output = OutputKind::Dos,
                               char* const* environment = nullptr);

}  // namespace platform
