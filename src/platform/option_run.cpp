#include "platform/option_run.h"

#include <signal.h>

#include <new>

#include "dos/drives.h"
#include "platform/console.h"
#include "platform/ending.h"
#include "platform/plain_output.h"

namespace {

// A console whose output is always redirected: text reaches standard output unchanged and
// nothing waits for a key.
class PlainHost : public ConsoleHost {
 public:
  void show(ConsoleState&) override {}
  void writeStandardOutput(std::string_view bytes) override { WriteOutput(bytes); }
  std::optional<Key> readKey() override { return std::nullopt; }
  std::optional<unsigned char> readStandardInputByte() override { return std::nullopt; }
  void discardTypedKeys() override {}
  void waitForAnyKey() override {}
  void lendTerminal() override {}
  void takeTerminalBack() override {}
  void restoreTerminal(const ConsoleState&) override {}
};

}  // namespace

int RunOption(const std::vector<std::string>& arguments, OptionLogic logic) {
  signal(SIGPIPE, SIG_IGN);  // a reader that stops early ends nothing half done
  StartEndings();
  PlainHost host;
  ConsoleState state = MakeConsoleState(25, 80);
  state.inputRedirected = true;
  state.outputRedirected = true;
  StartConsole(host, std::move(state));
  try {
    dos::SetDriveTable(dos::DriveTable::FromEnvironment());
    try {
      return logic(arguments);
    } catch (const std::bad_alloc&) {
      RaiseFailure(kOutOfMemory);
    }
  } catch (const ProgramExit& exit) {
    return exit.status;
  }
}
