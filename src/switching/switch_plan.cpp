#include "switching/switch_plan.h"

#include "switching/program_texts.h"

namespace {

PlannedCopy Copy(std::string_view source, std::string_view destination, bool backup) {
  Text line = JoinTexts({"copy ", source, " ", destination, " /a /v", backup ? " >nul:" : ""});
  return PlannedCopy{Text(source), Text(destination), backup, line};
}

struct IniFile {
  const char* live;
  const char* backup;
  const char* source;
};

constexpr IniFile kIniFiles[] = {
    {"\\win.ini", "\\win.00x", "winini."},
    {"\\system.ini", "\\system.00x", "sysini."},
    {"\\progman.ini", "\\progman.00x", "progini."},
};

}  // namespace

SwitchRequest RequestFromCommandTail(const Text& commandTail) {
  SwitchRequest request;
  request.commandLine = FormCommandLine(commandTail);
  long n = LengthOf(request.commandLine);
  if (n == 0) {
    request.usageRoad = true;
  } else if (n > 3) {
    request.windowsDir = FirstCharacters(request.commandLine, n - 4);
    request.levelCode = LastCharacters(request.commandLine, 3);
    request.windowsSwitch = true;
  } else if (n == 3) {
    request.levelCode = request.commandLine;
  } else if (request.commandLine == "/B") {
    request.restartRoad = true;
  }
  return request;
}

Text LevelOfNumber(int number) {
  Text digits = std::to_string(number);
  return Text(3 - digits.size(), '0') + digits;
}

bool NamesConfiguration(const Text& levelCode) {
  for (int number = 1; number <= 10; ++number)
    if (levelCode == LevelOfNumber(number)) return true;
  return false;
}

std::vector<PlannedCopy> BootBackupCopies() {
  return {Copy("c:\\config.sys", "c:\\config.00x", true),
          Copy("c:\\autoexec.bat", "c:\\autoexec.00x", true)};
}

std::vector<PlannedCopy> BootLevelCopies(const Text& levelCode) {
  if (!NamesConfiguration(levelCode)) return {};
  return {Copy(JoinTexts({"bootcfg.", levelCode}), "c:\\config.sys", false),
          Copy(JoinTexts({"bootexec.", levelCode}), "c:\\autoexec.bat", false)};
}

std::vector<PlannedCopy> IniBackupCopies(const Text& windowsDir) {
  std::vector<PlannedCopy> copies;
  for (const IniFile& file : kIniFiles)
    copies.push_back(
        Copy(JoinTexts({windowsDir, file.live}), JoinTexts({windowsDir, file.backup}), true));
  return copies;
}

std::vector<PlannedCopy> IniLevelCopies(const Text& windowsDir, const Text& levelCode,
                                        const Text& workingDir) {
  std::vector<PlannedCopy> copies;
  if (!NamesConfiguration(levelCode)) return copies;
  for (const IniFile& file : kIniFiles) {
    Text source = JoinTexts({file.source, levelCode});
    if (levelCode == "001") source = JoinTexts({workingDir, "\\", source});
    copies.push_back(Copy(source, JoinTexts({windowsDir, file.live}), false));
  }
  return copies;
}
