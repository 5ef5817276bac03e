#include "platform/command.h"
#include "platform/console.h"
#include "platform/ending.h"
#include "switching/program_texts.h"

bool BackupRootFiles() {
  PrintLine("Backing up root configuration files");
  PrintLine("");
  struct Backup {
    const char* line;
    const char* live;
  };
  constexpr Backup kBackups[] = {
      {"copy c:\\config.sys c:\\config.00x /a /v >nul:", "C:\\CONFIG.SYS"},
      {"copy c:\\autoexec.bat c:\\autoexec.00x /a /v >nul:", "C:\\AUTOEXEC.BAT"}};
  bool made = true;
  for (const Backup& backup : kBackups) {
    if (RunCommand(backup.line, At(0x0201))) continue;
    made = false;
    AddHostLine(JoinTexts(
        {"the backup of ", backup.live, " failed, so neither boot file was switched"}, At(0x0202)));
  }
  return made;
}

void SwitchBootFiles() {
  PrintLine("");
  PrintLine("");
  PrintText("Reconfiguring CONFIG.SYS and AUTOEXEC.BAT to Level ");
  PrintLine(levelCode);
  if (!NamesConfiguration(levelCode)) {
    NoteNoConfiguration();
    return;
  }
  RunCommand(JoinTexts({"copy bootcfg.", levelCode, " c:\\config.sys /a /v"}, At(0x0203)),
             At(0x0204));
  RunCommand(JoinTexts({"copy bootexec.", levelCode, " c:\\autoexec.bat /a /v"}, At(0x0205)),
             At(0x0206));
}
