#include "platform/command.h"
#include "platform/console.h"
#include "platform/ending.h"
#include "platform/file_presence.h"
#include "platform/textfile.h"
#include "switching/procedures.h"
#include "switching/program_texts.h"
#include "switching/switch_plan.h"

using namespace platform;
using namespace switching;

namespace switching {

namespace {

constexpr ChannelNumber kChannel = 1;

}  // namespace

Text WorkingDirIn(RunContext& context, const Text& windowsDirectory) {
  Text found;
  OpenForReading(context, JoinTexts(context, {windowsDirectory, "\\tazmir.ini"}, At(0x0303)),
                 kChannel, At(0x0304));
  while (SkipToLineBeginningWith(context, "[System", kChannel, At(0x0305), At(0x0306))) {
    Text key = ReadTextLine(context, kChannel, At(0x0307));
    if (!BeginsWith(key, "WorkingDir")) continue;
    found = LastCharacters(context, key, LengthOf(key) - 11, At(0x0308));
    break;
  }
  CloseFile(context, kChannel, At(0x0309));
  return found;
}

void ReadWorkingDir(RunContext& context, SwitchRun& run) {
  run.workingDir = WorkingDirIn(context, run.windowsDir);
}

void SwitchWindowsIni(RunContext& context, SwitchRun& run) {
  AdviseOnSettingsFile(context, run);
  ReadWorkingDir(context, run);
  if (run.levelCode == "001" && ActsInCommandLine(run.workingDir))
    RaiseFailure(context, kBadFileName, At(0x030A));
  PrintLine(context, "");
  PrintLine(context, "");
  PrintText(context, "Backing Up Windows' INI files in ");
  PrintText(context, run.windowsDir);
  PrintLine(context, " Windows directory");
  bool backedUp = true;
  for (const PlannedCopy& backup : IniBackupCopies(context, run.windowsDir)) {
    bool missing = FileIsMissing(context, backup.source);
    CommandFailure failure = missing ? CommandFailure::Expected : CommandFailure::Counts;
    if (RunCommand(context, backup.line, backup.destination, failure, At(0x030C)) || missing)
      continue;
    backedUp = false;
    AddHostLine(context, AdviceText(Advice::IniBackupFailed, {backup.source}));
  }
  FlushWrittenFolders(context);
  if (!backedUp) EndProgram(context);
  PrintLine(context, "");
  PrintLine(context, "");
  PrintText(context, "Reconfiguring Windows' INI files to Level ");
  PrintLine(context, run.levelCode);
  if (!NamesConfiguration(run.levelCode)) NoteNoConfigurationFor(context, run);
  for (const PlannedCopy& copy :
       IniLevelCopies(context, run.windowsDir, run.levelCode, run.workingDir))
    AdviseOnLevelCopy(
        context, run, copy,
        RunCommand(context, copy.line, copy.destination, CommandFailure::Counts, At(0x030E)));
  FlushWrittenFolders(context);
  EndProgram(context);
}

}  // namespace switching
