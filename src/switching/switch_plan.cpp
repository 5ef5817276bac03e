#include "switching/switch_plan.h"

#include "switching/procedures.h"
#include "switching/program_texts.h"

using namespace platform;
using namespace switching;

namespace switching {

namespace {

PlannedCopy Copy(RunContext& context, const Text& source, const Text& destination, bool backup) {
  Text line = JoinTexts(
      context, {"copy ", source, " ", destination, " /a /v", backup ? " >nul:" : ""}, At(0x0601));
  return PlannedCopy{source, destination, line};
}

}  // namespace

SwitchRequest RequestFromCommandTail(RunContext& context, const Text& commandTail) {
  SwitchRequest request;
  Text line = FormCommandLine(commandTail);
  long n = LengthOf(line);
  if (n == 0) {
    request.usageRoad = true;
  } else if (n > 3) {
    request.windowsDir = FirstCharacters(context, line, n - 4, At(0x0602));
    request.levelCode = LastCharacters(context, line, 3, At(0x0603));
    request.windowsSwitch = true;
  } else if (n == 3) {
    request.levelCode = line;
  } else if (line == "/B") {
    request.restartRoad = true;
  }
  return request;
}

std::vector<PlannedCopy> BootBackupCopies(RunContext& context) {
  return {Copy(context, "c:\\config.sys", "c:\\config.00x", true),
          Copy(context, "c:\\autoexec.bat", "c:\\autoexec.00x", true)};
}

std::vector<PlannedCopy> BootLevelCopies(RunContext& context, const Text& level) {
  if (!NamesConfiguration(level)) return {};
  return {
      Copy(context, JoinTexts(context, {"bootcfg.", level}, At(0x0604)), "c:\\config.sys", false),
      Copy(context, JoinTexts(context, {"bootexec.", level}, At(0x0605)), "c:\\autoexec.bat",
           false)};
}

std::vector<PlannedCopy> IniBackupCopies(RunContext& context, const Text& windowsDirectory) {
  std::vector<PlannedCopy> copies;
  for (const IniFile& file : kIniFiles)
    copies.push_back(
        Copy(context, JoinTexts(context, {windowsDirectory, "\\", file.live}, At(0x0606)),
             JoinTexts(context, {windowsDirectory, "\\", file.backup}, At(0x0607)), true));
  return copies;
}

std::vector<PlannedCopy> IniLevelCopies(RunContext& context, const Text& windowsDirectory,
                                        const Text& level, const Text& workingDirectory) {
  std::vector<PlannedCopy> copies;
  if (!NamesConfiguration(level)) return copies;
  for (const IniFile& file : kIniFiles) {
    Text source = JoinTexts(context, {file.source, level}, At(0x0608));
    if (level == "001") source = JoinTexts(context, {workingDirectory, "\\", source}, At(0x0609));
    copies.push_back(Copy(context, source,
                          JoinTexts(context, {windowsDirectory, "\\", file.live}, At(0x060A)),
                          false));
  }
  return copies;
}

std::vector<Text> FilesASwitchChanges(RunContext& context, const SwitchRequest& request) {
  std::vector<PlannedCopy> copies = BootBackupCopies(context);
  for (const PlannedCopy& copy : BootLevelCopies(context, request.levelCode))
    copies.push_back(copy);
  // A directory too long for the INI lines fails the run before their first command.
  if (request.windowsSwitch && 2 * request.windowsDir.size() + 64 < kLongestText) {
    for (const PlannedCopy& copy : IniBackupCopies(context, request.windowsDir))
      copies.push_back(copy);
    for (const PlannedCopy& copy :
         IniLevelCopies(context, request.windowsDir, request.levelCode, ""))
      copies.push_back(copy);
  }
  std::vector<Text> names;
  for (const PlannedCopy& copy : copies) names.push_back(copy.destination);
  return names;
}

}  // namespace switching
