#include "platform/command.h"
#include "platform/console.h"
#include "platform/ending.h"
#include "platform/file_presence.h"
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
    if (RunCommand(backup.line, backup.destination, failure, At(0x0201)) || missing) continue;
    made = false;
    AddHostLine(AdviceText(Advice::BootBackupFailed, {backup.source}));
  }
  FlushWrittenFolders();
  return made;
}

void SwitchBootFiles(SwitchRun& run) {
  PrintLine("");
  PrintLine("");
  PrintText("Reconfiguring CONFIG.SYS and AUTOEXEC.BAT to Level ");
  PrintLine(run.levelCode);
  if (!NamesConfiguration(run.levelCode)) NoteNoConfigurationFor(run);
  std::vector<PlannedCopy> copies = BootLevelCopies(run.levelCode);
  run.bootFilesSwitched = !copies.empty();
  for (const PlannedCopy& copy : copies) {
    bool copied = RunCommand(copy.line, copy.destination, CommandFailure::Counts, At(0x0203));
    run.bootFilesSwitched = run.bootFilesSwitched && copied;
    AdviseOnLevelCopy(run, copy, copied);
  }
  FlushWrittenFolders();
}

}  // namespace switching
