#pragma once
// Setting up the platform once, running the program's logic, and leaving with its status.

#include <functional>
#include <string_view>

#include "platform/run_context_fwd.h"
#include "platform/text.h"

namespace terminal {
class ConsoleHost;
}

namespace platform {

class ChangeRecorder;

// The command tail: the program's arguments joined with single blanks, bytes unchanged.
Text CommandTailOf(int argc, char** argv);

// Returns the exit status of the run; `logic`, given the run's context, made here once, and the
// command tail, ends it through one of the endings. Failure reports name `moduleName`; the run's
// changes are kept by `recorder`.
int RunProgram(int argc, char** argv, std::string_view moduleName,
               void (*logic)(RunContext& context, const Text& commandTail),
               ChangeRecorder* recorder = nullptr);
// The same start-up for a run whose console is `host`, always redirected: nothing is cleared
// and no key is waited for. The status is what `logic` returns, or that of an ending inside it.
int RunOnPlainConsole(int argc, char** argv, std::string_view moduleName,
                      terminal::ConsoleHost& host,
                      const std::function<int(RunContext& context)>& logic,
                      ChangeRecorder* recorder = nullptr);

}  // namespace platform
