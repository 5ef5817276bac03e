/*
 * Takes a run from its command tail to its end. The request is parsed first, then the drives are
 * held and the files to change recorded before the backup, the boot files and, when asked for, the
 * Windows settings file. SwitchRun carries the level, the directory and what has succeeded so far
 * between the steps.
 */
#include <algorithm>

#include "platform/change_record.h"
#include "platform/console.h"
#include "platform/drive_lock.h"
#include "platform/ending.h"
#include "switching/procedures.h"
#include "switching/program_texts.h"
#include "switching/switch_plan.h"

using namespace platform;
using namespace switching;

namespace switching {

Text FormCommandLine(const Text& commandTail) {
  std::size_t start = commandTail.find_first_not_of(' ');
  if (start == Text::npos) return Text();
  // The length is given because the set includes a NUL, which would end a plain literal. A tail of
  // "  ab\rcd" has start 2 and end 4, and gives "AB".
  std::size_t end = commandTail.find_first_of(std::string_view("\r\0", 2), start);
  return UpperCaseText(commandTail.substr(start, end == Text::npos ? Text::npos : end - start));
}

bool NamesConfiguration(const Text& level) {
  return std::find(kLevels.begin(), kLevels.end(), level) != kLevels.end();
}

bool ActsInCommandLine(const Text& directory) {
  return directory.find_first_of("<>|/") != Text::npos;
}

// `lines` may be at most 5, the size of the array.
void PrintBanner(RunContext& context, int lines) {
  const char* banner[] = {kProgramTitle, "", kCopyrightNotice, kRightsReserved, ""};
  for (int line = 0; line < lines; ++line) PrintLine(context, banner[line]);
}

void RunMain(RunContext& context, const Text& commandTail) {
  ClearScreen(context);
  SwitchRequest request = RequestFromCommandTail(context, commandTail);
  SwitchRun run;
  run.commandTail = commandTail;
  run.windowsDir = request.windowsDir;
  run.levelCode = request.levelCode;
  if (request.usageRoad) {
    PrintBanner(context);
    ShowUsage(context);
  }
  if (request.restartRoad) {
    WarmRestart(context);
    EndProgram(context);
  }
  PrintBanner(context);
  // Known before anything is switched: refused before the first command.
  if (request.windowsSwitch && ActsInCommandLine(run.windowsDir))
    RaiseFailure(context, kBadFileName, At(0x0103));
  // C: is held whatever was asked, as the boot files live there; without a Windows switch the
  // second name merely repeats it.
  EndIfDecided(
      context,
      HoldDrivesOf(context, {"C:", request.windowsSwitch ? std::string_view(run.windowsDir) : "C:"},
                   At(0x0104)));
  RecordBeforeChanging(context, FilesASwitchChanges(context, request));
  // A backup that failed for a file that exists stops the run before that file is overwritten.
  if (!BackupRootFiles(context)) EndProgram(context);
  SwitchBootFiles(context, run);
  PrintLine(context, "");
  PrintLine(context, "");
  if (request.windowsSwitch) SwitchWindowsIni(context, run);
  EndProgram(context);
}

}  // namespace switching
