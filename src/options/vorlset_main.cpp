// vorlset: switches a DOS machine between its start-up configurations.

#include <string>
#include <vector>

#include "options/option_run.h"
#include "options/options.h"
#include "platform/startup.h"
#include "switching/procedures.h"
#include "switching/program_texts.h"

using namespace platform;
using namespace switching;
using namespace options;

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv + 1, argv + argc);
  // The options come before the DOS road only in forms that no DOS command line takes.
  if (IsOptionForm(arguments)) return RunOption(argc, argv, kModuleName, RunOptions);
  return RunProgram(argc, argv, kModuleName, RunMain);
}
