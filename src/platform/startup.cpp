#include "platform/startup.h"

#include <signal.h>

#include <functional>
#include <new>
#include <optional>

#include "dos/drives.h"
#include "platform/console_backend.h"
#include "platform/drive_lock.h"
#include "platform/ending.h"
#include "platform/run_context.h"
#include "process/program_folder.h"
#include "terminal/terminal.h"

using namespace process;
using namespace terminal;

namespace platform {

namespace {

// What every run does first, whatever its console, then the run itself: `startConsole` sets up
// the console, `logic` runs, and every ending comes back here as the run's status.
int Run(int argc, char** argv, std::string_view moduleName, ChangeRecorder* recorder,
        const std::function<void(RunContext&)>& startConsole,
        const std::function<int(RunContext&)>& logic) {
  // A reader that went away must not end the run half way: writes then fail unnoticed.
  signal(SIGPIPE, SIG_IGN);
  RunContext context;
  context.programFolder = FindProgramFolder(argc > 0 ? argv[0] : nullptr);
  std::string_view name = argc > 0 ? argv[0] : "vorlset";
  StartEndings(context, name.substr(name.find_last_of('/') + 1));
  SetModuleName(context, moduleName);
  context.endings.leaveThroughExit = true;
  context.recorder = recorder;
  startConsole(context);
  try {
    try {
      std::vector<std::string> problems;
      LookAtImagesBeforeTheyOpen(context);
      context.drives = dos::DriveTable::FromEnvironment(problems);
      for (const std::string& problem : problems) AddHostLine(context, problem);
      WarnOfImagesInUse(context);
      EndWithStatus(context, logic(context));
    } catch (const std::bad_alloc&) {
      RaiseFailure(context, kOutOfMemory);  // memory that no operation of its own could get
    }
  } catch (const ProgramExit& exit) {
    return exit.status;
  }
}

}  // namespace

Text CommandTailOf(int argc, char** argv) {
  Text commandTail;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) commandTail += ' ';
    commandTail += argv[i];
  }
  return commandTail;
}

int RunProgram(int argc, char** argv, std::string_view moduleName,
               void (*logic)(RunContext& context, const Text& commandTail),
               ChangeRecorder* recorder) {
  const Text commandTail = CommandTailOf(argc, argv);
  // Every ending puts the terminal back before it leaves; should a run come back here without
  // one, the destructor does.
  std::optional<TerminalHost> terminal;
  return Run(
      argc, argv, moduleName, recorder,
      [&terminal](RunContext& context) {
        TerminalHost& host = terminal.emplace();
        ConsoleState state = MakeConsoleState(host.rows(), host.columns());
        state.inputRedirected = !host.inputIsTerminal();
        state.outputRedirected = !host.outputIsTerminal();
        StartConsole(context, host, std::move(state));
      },
      [&](RunContext& context) -> int {
        logic(context, commandTail);
        EndProgram(context);
      });
}

int RunOnPlainConsole(int argc, char** argv, std::string_view moduleName, ConsoleHost& host,
                      const std::function<int(RunContext&)>& logic, ChangeRecorder* recorder) {
  return Run(
      argc, argv, moduleName, recorder,
      [&host](RunContext& context) {
        ConsoleState state = MakeConsoleState(25, 80);
        state.inputRedirected = true;
        state.outputRedirected = true;
        StartConsole(context, host, std::move(state));
      },
      logic);
}

}  // namespace platform
