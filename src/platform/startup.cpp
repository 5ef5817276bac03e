#include "platform/startup.h"

#include <signal.h>

#include <new>

#include "dos/drives.h"
#include "platform/console_host.h"
#include "platform/ending.h"
#include "platform/program_folder.h"
#include "platform/terminal.h"

namespace {
Text commandTail;
}

const Text& CommandTail() {
  return commandTail;
}

int RunProgram(int argc, char** argv, std::string_view moduleName, void (*logic)()) {
  for (int i = 1; i < argc; ++i) {
    if (i > 1) commandTail += ' ';
    commandTail += argv[i];
  }
  // A reader that went away must not end the run half way: writes then fail unnoticed.
  signal(SIGPIPE, SIG_IGN);
  FindProgramFolder(argc > 0 ? argv[0] : nullptr);
  std::string_view name = argc > 0 ? argv[0] : "vorlset";
  StartEndings(name.substr(name.find_last_of('/') + 1));
  SetModuleName(moduleName);
  TerminalHost terminal;
  ConsoleState state = MakeConsoleState(terminal.rows(), terminal.columns());
  state.inputRedirected = !terminal.inputIsTerminal();
  state.outputRedirected = !terminal.outputIsTerminal();
  StartConsole(terminal, std::move(state));
  dos::SetDriveTable(dos::DriveTable::FromEnvironment());
  try {
    try {
      logic();
      EndProgram();
    } catch (const std::bad_alloc&) {
      RaiseFailure(kOutOfMemory);  // memory that no operation of its own could get
    }
  } catch (const ProgramExit& exit) {
    return exit.status;
  }
}
