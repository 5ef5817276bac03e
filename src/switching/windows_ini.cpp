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

Text WorkingDirIn(const Text& windowsDirectory) {
  Text found;
  OpenForReading(JoinTexts({windowsDirectory, "\\tazmir.ini"}, At(0x0303)), kChannel, At(0x0304));
  while (SkipToLineBeginningWith("[System", kChannel, At(0x0305), At(0x0306))) {
    Text key = ReadTextLine(kChannel, At(0x0307));
    if (!BeginsWith(key, "WorkingDir")) continue;
    found = LastCharacters(key, LengthOf(key) - 11, At(0x0308));
    break;
  }
  CloseFile(kChannel, At(0x0309));
  return found;
}

void ReadWorkingDir(SwitchRun& run) {
  run.workingDir = WorkingDirIn(run.windowsDir);
}

void SwitchWindowsIni(SwitchRun& run) {
  AdviseOnSettingsFile(run);
  ReadWorkingDir(run);
  if (run.levelCode == "001" && ActsInCommandLine(run.workingDir))
    RaiseFailure(kBadFileName, At(0x030A));
  PrintLine("");
  PrintLine("");
  PrintText("Backing Up Windows' INI files in ");
  PrintText(run.windowsDir);
  PrintLine(" Windows directory");
  bool backedUp = true;
  for (const PlannedCopy& backup : IniBackupCopies(run.windowsDir)) {
    bool missing = FileIsMissing(backup.source);
    CommandFailure failure = missing ? CommandFailure::Expected : CommandFailure::Counts;
    if (RunCommand(backup.line, backup.destination, failure, At(0x030C)) || missing) continue;
    backedUp = false;
    AddHostLine(AdviceText(Advice::IniBackupFailed, {backup.source}));
  }
  FlushWrittenFolders();
  if (!backedUp) EndProgram();
  PrintLine("");
  PrintLine("");
  PrintText("Reconfiguring Windows' INI files to Level ");
  PrintLine(run.levelCode);
  if (!NamesConfiguration(run.levelCode)) NoteNoConfigurationFor(run);
  for (const PlannedCopy& copy : IniLevelCopies(run.windowsDir, run.levelCode, run.workingDir))
    AdviseOnLevelCopy(run, copy,
                      RunCommand(copy.line, copy.destination, CommandFailure::Counts, At(0x030E)));
  FlushWrittenFolders();
  EndProgram();
}

}  // namespace switching
