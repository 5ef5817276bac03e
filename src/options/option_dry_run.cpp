// --dry-run: the command lines that a switch would hand to the interpreter, run nowhere.

#include "options/options.h"
#include "options/plain_output.h"
#include "options/typed_tail.h"
#include "platform/command.h"
#include "platform/ending.h"
#include "platform/file_presence.h"
#include "switching/procedures.h"
#include "switching/switch_plan.h"

using namespace platform;
using namespace switching;
using namespace options;

namespace options {

namespace {

// 0, or the status of the failure that the switch would end with.
[[nodiscard]] int PrintLines(RunContext& context, const std::vector<PlannedCopy>& copies) {
  for (const PlannedCopy& copy : copies) {
    // The interpreter would never get a line this long: the switch fails before it.
    if (copy.line.size() > kLongestCommandLine)
      return ReportFailure(context, kIllegalFunctionCall, At(0x0A01));
    WriteOutput(copy.line + "\n");
  }
  return 0;
}

// A configuration's file that is not there fails its copy: the switch ends with status 1 and
// says where the files are, and so does the dry run.
bool SourcesMissing(RunContext& context, SwitchRun& run, const std::vector<PlannedCopy>& copies) {
  bool missing = false;
  for (const PlannedCopy& copy : copies) {
    if (!FileIsMissing(context, copy.source)) continue;
    AdviseOnLevelCopy(context, run, copy, false);
    missing = true;
  }
  return missing;
}

}  // namespace

int ShowSwitchCommandLines(RunContext& context, const std::vector<std::string>& operands) {
  Text tail = operands.size() == 2 ? operands[0] + " " + operands[1] : operands[0];
  if (std::string typo = TypoInCommandTail(context, tail); !typo.empty()) {
    WriteError("vorlset: " + typo + "\n");
    return kExitUsageError;
  }
  SwitchRequest request = RequestFromCommandTail(context, tail);
  if (request.usageRoad || request.restartRoad) {
    WriteError(request.usageRoad ? "vorlset: that is the usage screen: it runs no command\n"
                                 : "vorlset: that is the warm restart: it runs no command\n");
    return kExitNormal;
  }
  if (request.windowsSwitch)
    if (int refused = RefuseWindowsDirAsTheSwitchDoes(context, request.windowsDir)) return refused;
  if (int failed = PrintLines(context, BootBackupCopies(context))) return failed;
  std::vector<PlannedCopy> boot = BootLevelCopies(context, request.levelCode);
  if (int failed = PrintLines(context, boot)) return failed;
  SwitchRun run;  // what the switch would have told
  bool missing = SourcesMissing(context, run, boot);
  if (request.windowsSwitch) {
    WorkingDir working = WorkingDirForSwitch(context, request.windowsDir, request.levelCode);
    if (working.refused) return working.refused;
    if (int failed = PrintLines(context, IniBackupCopies(context, request.windowsDir)))
      return failed;
    std::vector<PlannedCopy> ini =
        IniLevelCopies(context, request.windowsDir, request.levelCode, working.path);
    if (int failed = PrintLines(context, ini)) return failed;
    missing = SourcesMissing(context, run, ini) || missing;
  }
  WarnOfMissingStartupFiles(context, request.levelCode);
  if (missing) return kExitCommandFailed;
  if (NamesConfiguration(request.levelCode)) return kExitNormal;
  WriteError("vorlset: '" + ShownAsUtf8(request.levelCode) +
             "' names no configuration: the switch would only make the backups\n");
  return kExitNoConfiguration;
}

}  // namespace options
