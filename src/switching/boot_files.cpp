#include "platform/command.h"
#include "platform/console.h"
#include "switching/program_texts.h"

void BackupRootFiles() {
  PrintLine("Backing up root configuration files");
  PrintLine("");
  RunCommand("copy c:\\config.sys c:\\config.00x /a /v >nul:");
  RunCommand("copy c:\\autoexec.bat c:\\autoexec.00x /a /v >nul:");
}

void SwitchBootFiles() {
  PrintLine("");
  PrintLine("");
  PrintText("Reconfiguring CONFIG.SYS and AUTOEXEC.BAT to Level ");
  PrintLine(levelCode);
  static constexpr const char* kLevels[] = {"001", "002", "003", "004", "005",
                                            "006", "007", "008", "009", "010"};
  for (const char* level : kLevels) {
    if (levelCode != level) continue;
    RunCommand(JoinTexts({"copy bootcfg.", level, " c:\\config.sys /a /v"}));
    RunCommand(JoinTexts({"copy bootexec.", level, " c:\\autoexec.bat /a /v"}));
    return;
  }
}
