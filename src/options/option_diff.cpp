// --diff: what a switch would change, each live file against the configuration's file.

#include "options/file_diff.h"
#include "options/options.h"
#include "options/plain_output.h"
#include "options/whole_file.h"
#include "platform/ending.h"
#include "switching/procedures.h"
#include "switching/switch_plan.h"

using namespace platform;
using namespace switching;
using namespace options;

namespace options {

namespace {

// The text that a copy reads or has written: up to its first Ctrl-Z, missing as empty.
Text TextOf(const Text& name, std::string_view missingNote) {
  WholeFile file = ReadWholeFile(name);
  if (file.found) return Text(UpToCtrlZ(file.bytes));
  std::string why = file.missing ? "no such file" : file.problem;
  WriteOutput(ShownAsUtf8(name) + ": " + why + ", taken as empty" + std::string(missingNote) +
              "\n");
  return Text();
}

}  // namespace

int ShowSwitchDifference(const std::vector<std::string>& operands) {
  Text tail = operands.size() == 2 ? operands[0] + " " + operands[1] : operands[0];
  SwitchRequest request = RequestFromCommandTail(tail);
  if (!NamesConfiguration(request.levelCode)) {
    WriteError("vorlset: '" + ShownAsUtf8(operands.back()) +
               "' names no configuration (001 to 010): a switch to it changes no live file\n");
    return kExitNoConfiguration;
  }
  if (request.windowsSwitch) RefuseWindowsDirAsTheSwitchDoes(request.windowsDir);
  bool changes = false, diffMissing = false;
  auto compare = [&](const std::vector<PlannedCopy>& copies) {
    for (const PlannedCopy& copy : copies) {
      Text live = TextOf(copy.destination, "");
      Text wanted = TextOf(copy.source, " (the copy would fail and change nothing)");
      if (live == wanted || diffMissing) continue;
      changes = true;
      diffMissing =
          ShowDifference(copy.destination, live, copy.source, wanted) == DiffShown::DiffMissing;
    }
  };
  compare(BootLevelCopies(request.levelCode));
  if (request.windowsSwitch) {
    Text working = WorkingDirForSwitch(request.windowsDir, request.levelCode);
    compare(IniLevelCopies(request.windowsDir, request.levelCode, working));
  }
  if (diffMissing) {
    WriteError("vorlset: /usr/bin/diff could not be run (it comes with diffutils)\n");
    return kExitFatal;
  }
  return changes ? kExitCommandFailed : kExitNormal;
}

}  // namespace options
