/*
 * Runs the user's restart command in place of a machine restart. Without a command, or when it
 * fails, it notes a failed command and a host line, then returns; the run's ending shows both.
 */
#include "platform/restart.h"

#include <cstdlib>
#include <string>

#include "platform/console_backend.h"
#include "platform/ending.h"
#include "platform/run_context.h"

using namespace process;
using namespace terminal;

namespace platform {

void RestartMachine(RunContext& context, const std::uint8_t* /*routine*/, std::size_t /*length*/) {
  const char* restart = std::getenv("VORLANE_RESTART");
  if (!restart || !*restart) {
    NoteCommandFailed(context);
    AddHostLine(
        context,
        "nothing was restarted: set VORLANE_RESTART to the command that restarts the DOS machine");
    return;
  }
  // The shell takes the value as a whole command line, so it may hold arguments and pipes.
  ChildOutcome outcome = RunChildOnConsole(context, "/bin/sh", {"/bin/sh", "-c", restart},
                                           ChildErrors::Shown, OutputKind::Host);
  if (outcome.succeeded()) return;
  NoteCommandFailed(context);
  AddHostLine(context, "nothing was restarted: VORLANE_RESTART (" + std::string(restart) +
                           ") ended with " + outcome.ending());
}

}  // namespace platform
