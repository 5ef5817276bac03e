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
  std::size_t end = commandTail.find_first_of(std::string_view("\r\0", 2), start);
  return UpperCaseText(commandTail.substr(start, end == Text::npos ? Text::npos : end - start));
}

bool NamesConfiguration(const Text& level) {
  return std::find(kLevels.begin(), kLevels.end(), level) != kLevels.end();
}

bool ActsInCommandLine(const Text& directory) {
  return directory.find_first_of("<>|/") != Text::npos;
}

void PrintBanner(int lines) {
  const char* banner[] = {kProgramTitle, "", kCopyrightNotice, kRightsReserved, ""};
  for (int line = 0; line < lines; ++line) PrintLine(banner[line]);
}

void RunMain(const Text& commandTail) {
  ClearScreen();
  SwitchRequest request = RequestFromCommandTail(commandTail);
  SwitchRun run;
  run.commandTail = commandTail;
  run.windowsDir = request.windowsDir;
  run.levelCode = request.levelCode;
  if (request.usageRoad) {
    PrintBanner();
    ShowUsage();
  }
  if (request.restartRoad) {
    WarmRestart();
    EndProgram();
  }
  PrintBanner();
  // Known before anything is switched: refused before the first command.
  if (request.windowsSwitch && ActsInCommandLine(run.windowsDir))
    RaiseFailure(kBadFileName, At(0x0103));
  HoldDrivesOf({"C:", request.windowsSwitch ? std::string_view(run.windowsDir) : "C:"}, At(0x0104));
  RecordBeforeChanging(FilesASwitchChanges(request));
  if (!BackupRootFiles()) EndProgram();
  SwitchBootFiles(run);
  PrintLine("");
  PrintLine("");
  if (request.windowsSwitch) SwitchWindowsIni(run);
  EndProgram();
}

}  // namespace switching
