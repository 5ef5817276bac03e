#include "platform/startup.h"

#include <signal.h>

#include <new>
#include <optional>

#include "dos/drives.h"
#include "platform/console_backend.h"
#include "platform/drive_lock.h"
#include "platform/ending.h"
#include "process/program_folder.h"
#include "terminal/terminal.h"

using namespace process;
using namespace terminal;

namespace platform {

namespace {
// Lives until exit(), whose clean-up gives the terminal back as the destructor does.
std::optional<TerminalHost> terminal;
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
               void (*logic)(const Text& commandTail)) {
  const Text commandTail = CommandTailOf(argc, argv);
  // A reader that went away must not end the run half way: writes then fail unnoticed.
  signal(SIGPIPE, SIG_IGN);
  FindProgramFolder(argc > 0 ? argv[0] : nullptr);
  std::string_view name = argc > 0 ? argv[0] : "vorlset";
  StartEndings(name.substr(name.find_last_of('/') + 1));
  SetModuleName(moduleName);
  LeaveThroughExit();
  TerminalHost& host = terminal.emplace();
  ConsoleState state = MakeConsoleState(host.rows(), host.columns());
  state.inputRedirected = !host.inputIsTerminal();
  state.outputRedirected = !host.outputIsTerminal();
  StartConsole(host, std::move(state));
  std::vector<std::string> problems;
  dos::SetDriveTable(dos::DriveTable::FromEnvironment(problems));
  for (const std::string& problem : problems) AddHostLine(problem);
  WarnOfImagesInUse();
  try {
    try {
      logic(commandTail);
      EndProgram();
    } catch (const std::bad_alloc&) {
      RaiseFailure(kOutOfMemory);  // memory that no operation of its own could get
    }
  } catch (const ProgramExit& exit) {
    return exit.status;
  }
}

}  // namespace platform
