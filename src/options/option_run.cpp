#include "options/option_run.h"

#include <signal.h>

#include <new>

#include "dos/drives.h"
#include "options/plain_output.h"
#include "platform/console_backend.h"
#include "platform/drive_lock.h"
#include "platform/ending.h"
#include "process/program_folder.h"

using namespace platform;
using namespace terminal;
using namespace process;
using namespace options;

namespace options {

namespace {

// A console whose output is always redirected: text reaches standard output unchanged and
// nothing waits for a key.
class PlainHost : public ConsoleHost {
 public:
  void writeStandardOutput(std::string_view bytes) override { WriteOutput(bytes); }
  void writeStandardError(std::string_view bytes) override { WriteError(bytes); }
};

}  // namespace

int RunOption(int argc, char** argv, std::string_view moduleName, OptionLogic logic) {
  signal(SIGPIPE, SIG_IGN);  // a reader that stops early ends nothing half done
  FindProgramFolder(argc > 0 ? argv[0] : nullptr);
  std::string_view name = argc > 0 ? argv[0] : "vorlset";
  StartEndings(name.substr(name.find_last_of('/') + 1));
  SetModuleName(moduleName);
  LeaveThroughExit();
  static PlainHost host;
  ConsoleState state = MakeConsoleState(25, 80);
  state.inputRedirected = true;
  state.outputRedirected = true;
  StartConsole(host, std::move(state));
  try {
    try {
      std::vector<std::string> problems;
      dos::SetDriveTable(dos::DriveTable::FromEnvironment(problems));
      for (const std::string& problem : problems) AddHostLine(problem);
      WarnOfImagesInUse();
      EndWithStatus(logic(std::vector<std::string>(argv + 1, argv + argc)));
    } catch (const std::bad_alloc&) {
      RaiseFailure(kOutOfMemory);
    }
  } catch (const ProgramExit& exit) {
    return exit.status;
  }
}

}  // namespace options
