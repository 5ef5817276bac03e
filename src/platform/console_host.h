#pragma once
// The console's side that only the platform sees: the host that shows the screen and reads
// the keyboard, the console's state, and putting the host back at the end.

#include <string>
#include <string_view>
#include <vector>

#include "platform/console.h"
#include "process/child_process.h"
#include "terminal/console_host.h"

namespace platform {

using process::ChildErrors;
using process::ChildOutcome;
using terminal::ConsoleHost;
using terminal::ConsoleState;

void StartConsole(ConsoleHost& host, ConsoleState initial);
ConsoleState& TheConsoleState();
ConsoleHost& TheConsoleHost();
// At every ending: the screen as the program left it, the host's own settings back.
void RestoreConsole();

// Bytes for standard output: into the file or pipe when it is redirected, else onto the
// screen at the cursor as a DOS console shows them.
void WriteStandardOutput(std::string_view bytes);
void ShowScreen();
bool InteractiveConsole();

// RunChild with the child's output shown on the screen unless standard output is redirected,
// the terminal lent to it meanwhile. A break or SIGTERM, SIGHUP or SIGQUIT that comes while it
// runs ends the run once it has ended (a break as a break at the keyboard does); so does a
// break typed before it starts, in which case it is not started.
ChildOutcome RunChildOnConsole(const std::string& program,
                               const std::vector<std::string>& arguments,
                               ChildErrors errors = ChildErrors::Shown);

}  // namespace platform
