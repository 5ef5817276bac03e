/*
 * Works out what a run will do without touching a file: the command tail becomes a request, and a
 * level or directory becomes a list of copies with their command lines. The switch, the restore
 * and the listing all take their file names from these lists, so a name changed here changes for
 * all of them.
 */
#include "switching/switch_plan.h"

#include "switching/procedures.h"
#include "switching/program_texts.h"

using namespace platform;
using namespace switching;

namespace switching {

namespace {

// A level copy reads "copy bootcfg.003 c:\config.sys /a /v"; a backup adds " >nul:" to silence its
// output.
PlannedCopy Copy(const Text& source, const Text& destination, bool backup) {
  Text line =
      JoinTexts({"copy ", source, " ", destination, " /a /v", backup ? " >nul:" : ""}, At(0x0601));
  return PlannedCopy{source, destination, line};
}

}  // namespace

SwitchRequest RequestFromCommandTail(const Text& commandTail) {
  SwitchRequest request;
  Text line = FormCommandLine(commandTail);
  long n = LengthOf(line);
  if (n == 0) {
    request.usageRoad = true;
  } else if (n > 3) {
    // "C:\WINDOWS 003" has 14 characters: the first 10 are the directory, the last 3 the level.
    // The one between is dropped unchecked, and a line of exactly 4 gives an empty directory.
    request.windowsDir = FirstCharacters(line, n - 4, At(0x0602));
    request.levelCode = LastCharacters(line, 3, At(0x0603));
    request.windowsSwitch = true;
  } else if (n == 3) {
    // Not checked here: BootLevelCopies returns nothing for an unknown level.
    request.levelCode = line;
  } else if (line == "/B") {
    request.restartRoad = true;
  }
  return request;
}

std::vector<PlannedCopy> BootBackupCopies() {
  return {Copy("c:\\config.sys", "c:\\config.00x", true),
          Copy("c:\\autoexec.bat", "c:\\autoexec.00x", true)};
}

std::vector<PlannedCopy> BootLevelCopies(const Text& level) {
  if (!NamesConfiguration(level)) return {};
  return {Copy(JoinTexts({"bootcfg.", level}, At(0x0604)), "c:\\config.sys", false),
          Copy(JoinTexts({"bootexec.", level}, At(0x0605)), "c:\\autoexec.bat", false)};
}

std::vector<PlannedCopy> IniBackupCopies(const Text& windowsDirectory) {
  std::vector<PlannedCopy> copies;
  for (const IniFile& file : kIniFiles)
    copies.push_back(Copy(JoinTexts({windowsDirectory, "\\", file.live}, At(0x0606)),
                          JoinTexts({windowsDirectory, "\\", file.backup}, At(0x0607)), true));
  return copies;
}

std::vector<PlannedCopy> IniLevelCopies(const Text& windowsDirectory, const Text& level,
                                        const Text& workingDirectory) {
  std::vector<PlannedCopy> copies;
  if (!NamesConfiguration(level)) return copies;
  for (const IniFile& file : kIniFiles) {
    Text source = JoinTexts({file.source, level}, At(0x0608));
    // The other levels use bare names, which are looked up in the current directory.
    if (level == "001") source = JoinTexts({workingDirectory, "\\", source}, At(0x0609));
    copies.push_back(
        Copy(source, JoinTexts({windowsDirectory, "\\", file.live}, At(0x060A)), false));
  }
  return copies;
}

// Lists the destinations only, backups included: ten names for a full switch, four without a
// Windows directory. An unknown level adds none of the live files.
std::vector<Text> FilesASwitchChanges(const SwitchRequest& request) {
  std::vector<PlannedCopy> copies = BootBackupCopies();
  for (const PlannedCopy& copy : BootLevelCopies(request.levelCode)) copies.push_back(copy);
  // A directory too long for the INI lines fails the run before their first command.
  if (request.windowsSwitch && 2 * request.windowsDir.size() + 64 < kLongestText) {
    for (const PlannedCopy& copy : IniBackupCopies(request.windowsDir)) copies.push_back(copy);
    // The empty working directory affects only the sources, which are not used here.
    for (const PlannedCopy& copy : IniLevelCopies(request.windowsDir, request.levelCode, ""))
      copies.push_back(copy);
  }
  std::vector<Text> names;
  for (const PlannedCopy& copy : copies) names.push_back(copy.destination);
  return names;
}

}  // namespace switching
