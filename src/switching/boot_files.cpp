/*
 * Runs the planned copies that back up the live boot files, then those that put a level's files in
 * their place, each through RunCommand. Both walk their whole plan even after a failure and flush
 * the written folders once, after the last copy. The outcome goes back to the caller as a return
 * value for the backup and in the SwitchRun for the switch.
 */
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

bool BackupRootFiles(RunContext& context) {
  PrintLine(context, "Backing up root configuration files");
  PrintLine(context, "");
  bool made = true;
  for (const PlannedCopy& backup : BootBackupCopies(context)) {
    // A live file that is not there has nothing to lose: the switch creates it.
    bool missing = FileIsMissing(context, backup.source);
    CommandFailure failure = missing ? CommandFailure::Expected : CommandFailure::Counts;
    // The copy is run even when its source is missing; its failure is then expected and doesn't
    // spoil the result.
    if (RunCommand(context, backup.line, backup.destination, failure, At(0x0201)) || missing)
      continue;
    made = false;
    AddHostLine(context, AdviceText(Advice::BootBackupFailed, {backup.source}));
  }
  FlushWrittenFolders(context);
  return made;
}

void SwitchBootFiles(RunContext& context, SwitchRun& run) {
  PrintLine(context, "");
  PrintLine(context, "");
  PrintText(context, "Reconfiguring CONFIG.SYS and AUTOEXEC.BAT to Level ");
  PrintLine(context, run.levelCode);
  if (!NamesConfiguration(run.levelCode)) NoteNoConfigurationFor(context, run);
  std::vector<PlannedCopy> copies = BootLevelCopies(context, run.levelCode);
  // An empty plan counts as not switched. From there one failed copy settles it: true, false, true
  // ends as false.
  run.bootFilesSwitched = !copies.empty();
  for (const PlannedCopy& copy : copies) {
    bool copied =
        RunCommand(context, copy.line, copy.destination, CommandFailure::Counts, At(0x0203));
    run.bootFilesSwitched = run.bootFilesSwitched && copied;
    AdviseOnLevelCopy(context, run, copy, copied);
  }
  FlushWrittenFolders(context);
}

}  // namespace switching
