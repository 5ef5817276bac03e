// vorlset: switches a DOS machine between its start-up configurations.

#include <string>
#include <vector>

#include "history/run_recorder.h"
#include "options/command_line_text.h"
#include "options/option_run.h"
#include "options/options.h"
#include "options/plain_output.h"
#include "options/typed_tail.h"
#include "platform/change_record.h"
#include "platform/ending.h"
#include "platform/startup.h"
#include "switching/procedures.h"
#include "switching/program_texts.h"

using namespace platform;
using namespace switching;
using namespace options;

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv + 1, argv + argc);
  // Every run that changes files first keeps what they were in the history.
  history::HistoryRecorder recorder(CommandLineText(argc, argv));
  // The options come before the DOS road only in forms that no DOS command line takes.
  if (int refused = RefuseStrayOptions(arguments); refused != 0) return refused;
  if (IsOptionForm(arguments)) return RunOption(argc, argv, kModuleName, RunOptions, &recorder);
  return RunProgram(
      argc, argv, kModuleName,
      [](RunContext& context, const Text& commandTail) {
        if (std::string typo = TypoInCommandTail(context, commandTail); !typo.empty()) {
          WriteError("vorlset: " + typo + "\n");
          EndWithStatus(context, kExitUsageError);
        }
        EndIfDecided(context, FinishEarlierRestoreFirst(context));
        RunMain(context, commandTail);
      },
      &recorder);
}
