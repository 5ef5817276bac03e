#include "platform/command.h"
#include "platform/console.h"
#include "platform/ending.h"
#include "platform/textfile.h"
#include "switching/procedures.h"
#include "switching/program_texts.h"
#include "switching/switch_plan.h"

using namespace platform;
using namespace switching;

namespace switching {

bool BackupRootFiles() {
  PrintLine("Backing up root configuration files");
  PrintLine("");
  bool made = true;
  for (const PlannedCopy& backup : BootBackupCopies()) {
    // A live file that is not there has nothing to lose: the switch creates it.
    bool missing = FileIsMissing(backup.source);
    CommandFailure failure = missing ? CommandFailure::Expected : CommandFailure::Counts;
    if (RunCommand(backup.line, failure, At(0x0201)) || missing) continue;
    made = false;
    AddHostLine(
        JoinTexts({"the backup of ", backup.source, " failed, so neither boot file was switched"},
                  At(0x0202)));
  }
  return made;
}

void SwitchBootFiles() {
  PrintLine("");
  PrintLine("");
  PrintText("Reconfiguring CONFIG.SYS and AUTOEXEC.BAT to Level ");
  PrintLine(levelCode);
  if (!NamesConfiguration(levelCode)) NoteNoConfiguration();
  for (const PlannedCopy& copy : BootLevelCopies(levelCode)) RunCommand(copy.line, At(0x0203));
}

}  // namespace switching
