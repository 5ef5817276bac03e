#include "platform/startup.h"

#include <new>

#include "dos/drives.h"
#include "platform/console.h"
#include "platform/ending.h"
#include "platform/terminal.h"

namespace {
Text commandTail;
}

const Text& CommandTail() {
  return commandTail;
}

int RunProgram(int argc, char** argv, void (*logic)()) {
  for (int i = 1; i < argc; ++i) {
    if (i > 1) commandTail += ' ';
    commandTail += argv[i];
  }
  StartEndings();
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
