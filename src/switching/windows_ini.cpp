#include "platform/command.h"
#include "platform/console.h"
#include "platform/ending.h"
#include "platform/textfile.h"
#include "switching/program_texts.h"

namespace {

constexpr ChannelNumber kChannel = 1;
constexpr const char* kLevels[] = {"002", "003", "004", "005", "006", "007", "008", "009", "010"};

// These directories stand in command lines as plain names: nothing in them may redirect
// COPY's input or output or start a pipe.
bool HoldsRedirection(const Text& name) {
  return name.find_first_of("<>|") != Text::npos;
}

}  // namespace

void ReadWorkingDir() {
  OpenForReading(JoinTexts({windowsDir, "\\tazmir.ini"}), kChannel);
  while (!AtEndOfFile(kChannel)) {
    Text header = ReadTextLine(kChannel);
    if (!BeginsWith(header, "[System")) continue;
    Text key = ReadTextLine(kChannel);
    if (!BeginsWith(key, "WorkingDir")) continue;
    workingDir = LastCharacters(key, LengthOf(key) - 11);
    break;
  }
  CloseFile(kChannel);
}

void SwitchWindowsIni() {
  ReadWorkingDir();
  if (HoldsRedirection(windowsDir) || (levelCode == "001" && HoldsRedirection(workingDir)))
    RaiseFailure(kBadFileName);
  PrintLine("");
  PrintLine("");
  PrintText("Backing Up Windows' INI files in ");
  PrintText(windowsDir);
  PrintLine(" Windows directory");
  RunCommand(JoinTexts({"copy ", windowsDir, "\\win.ini ", windowsDir, "\\win.00x /a /v >nul:"}));
  RunCommand(
      JoinTexts({"copy ", windowsDir, "\\system.ini ", windowsDir, "\\system.00x /a /v >nul:"}));
  RunCommand(
      JoinTexts({"copy ", windowsDir, "\\progman.ini ", windowsDir, "\\progman.00x /a /v >nul:"}));
  PrintLine("");
  PrintLine("");
  PrintText("Reconfiguring Windows' INI files to Level ");
  PrintLine(levelCode);
  if (levelCode == "001") {
    RunCommand(
        JoinTexts({"copy ", workingDir, "\\", "winini.001 ", windowsDir, "\\win.ini /a /v"}));
    RunCommand(
        JoinTexts({"copy ", workingDir, "\\", "sysini.001 ", windowsDir, "\\system.ini /a /v"}));
    RunCommand(
        JoinTexts({"copy ", workingDir, "\\", "progini.001 ", windowsDir, "\\progman.ini /a /v"}));
  }
  for (const char* level : kLevels) {
    if (levelCode != level) continue;
    RunCommand(JoinTexts({"copy winini.", level, " ", windowsDir, "\\win.ini /a /v"}));
    RunCommand(JoinTexts({"copy sysini.", level, " ", windowsDir, "\\system.ini /a /v"}));
    RunCommand(JoinTexts({"copy progini.", level, " ", windowsDir, "\\progman.ini /a /v"}));
  }
  EndProgram();
}
