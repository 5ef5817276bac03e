// --diff: what a switch would change, each live file against the configuration's file.

#include <algorithm>

#include "options/drive_files.h"
#include "options/file_diff.h"
#include "options/options.h"
#include "options/plain_output.h"
#include "platform/ending.h"
#include "switching/procedures.h"
#include "switching/program_texts.h"
#include "switching/switch_plan.h"

using namespace platform;
using namespace switching;
using namespace options;

namespace options {

namespace {

// Names a file that a copy would read or has written and that is not there: taken as empty.
void NoteUnread(const Text& name, const FileLook& file, std::string_view missingNote) {
  // Called for both sides before the texts are judged, so a file that is not there is named even
  // when both count as empty and no diff follows.
  if (file.found()) return;
  std::string why = file.missing ? "no such file" : file.problem;
  WriteOutput(ShownAsUtf8(name) + ": " + why + ", taken as empty" + std::string(missingNote) +
              "\n");
}

}  // namespace

int ShowSwitchDifference(RunContext& context, const std::vector<std::string>& operands) {
  Text tail = operands.size() == 2 ? operands[0] + " " + operands[1] : operands[0];
  SwitchRequest request = RequestFromCommandTail(context, tail);
  if (!NamesConfiguration(request.levelCode)) {
    WriteError("vorlset: '" + ShownAsUtf8(operands.back()) +
               "' names no configuration (001 to 010): a switch to it changes no live file\n");
    return kExitNoConfiguration;
  }
  if (request.windowsSwitch)
    if (int refused = RefuseWindowsDirAsTheSwitchDoes(context, request.windowsDir)) return refused;
  // These three outlive the lambda: it is called once for the boot files and perhaps once for the
  // INI files, and the status is made from both calls together.
  bool changes = false, diffMissing = false;
  int endingSignal = 0;  // came while diff ran: nothing more is shown
  auto compare = [&](const std::vector<PlannedCopy>& copies) {
    for (const PlannedCopy& copy : copies) {
      // Leaves only the lambda; the function tests the signal again before the INI files and
      // before its status.
      if (endingSignal) return;
      // The live file goes first, so in the diff its lines carry the minus and the configuration's
      // lines the plus.
      Comparison texts = CompareFiles(context, copy.destination, copy.source, true, true);
      NoteUnread(copy.destination, texts.first, "");
      NoteUnread(copy.source, texts.second, " (the copy would fail and change nothing)");
      // Once diff has failed to run, the loop goes on only to name files that are not there;
      // changes is already true by then.
      if (texts.sameBytes || diffMissing) continue;
      changes = true;
      // Handled here with the sizes just measured, which saves ShowDifference from reading both
      // texts again.
      if (std::max(texts.firstSize, texts.secondSize) > kLargestShownText) {
        WriteOutput(TooLongToShow(copy.destination, copy.source, texts));
        continue;
      }
      DiffOutcome shown =
          ShowDifference(context, copy.destination, copy.destination, copy.source, copy.source);
      diffMissing = shown.diffMissing();
      endingSignal = shown.endingSignal;
    }
  };
  compare(BootLevelCopies(context, request.levelCode));
  if (request.windowsSwitch && !endingSignal) {
    WorkingDir working = WorkingDirForSwitch(context, request.windowsDir, request.levelCode);
    if (working.refused) return working.refused;
    compare(IniLevelCopies(context, request.windowsDir, request.levelCode, working.path));
  }
  // Comes before the warnings because nothing more may be shown; SIGINT, which is 2, gives
  // kExitSignalBase + 2.
  if (endingSignal) return kExitSignalBase + endingSignal;
  WarnOfMissingStartupFiles(context, request.levelCode);
  // Outranks the result below, since differences that could not be shown leave the answer
  // incomplete.
  if (diffMissing) {
    WriteError("vorlset: /usr/bin/diff could not be run (it comes with diffutils)\n");
    return kExitFatal;
  }
  return changes ? kExitCommandFailed : kExitNormal;
}

}  // namespace options
