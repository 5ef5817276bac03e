// What a failed switch tells the Linux user after the screen: the DOS report says what went
// wrong, these lines say what to fix.

#include "platform/ending.h"
#include "platform/textfile.h"
#include "switching/procedures.h"
#include "switching/program_texts.h"
#include "switching/switch_plan.h"

using namespace platform;
using namespace switching;

namespace switching {

namespace {

// The configurations of which the current directory holds a boot file.
std::string ConfigurationsHere() {
  std::string held;
  int count = 0;
  for (const char* level : kLevels) {
    if (FileIsMissing(std::string("bootcfg.") + level) &&
        FileIsMissing(std::string("bootexec.") + level))
      continue;
    held += (count++ ? ", " : "") + std::string(level);
  }
  if (count == 0) return "no configuration";
  return (count == 1 ? "configuration " : "configurations ") + held;
}

bool NamesAFolder(std::string_view name) {
  return name.find_first_of(":\\") != std::string_view::npos;
}

}  // namespace

void NoteNoConfigurationFor(const SwitchRun& run) {
  NoteNoConfiguration();
  const Text& level = run.levelCode;
  AddHostLine(AdviceText(Advice::NoConfiguration,
                         {level.empty() ? FormCommandLine(run.commandTail) : level}));
}

void AdviseOnLevelCopy(SwitchRun& run, const PlannedCopy& copy, bool copied) {
  if (copied) {
    if (FileHasBareLineFeed(copy.source))
      AddHostLine(AdviceText(Advice::BareLineFeeds, {copy.source, copy.destination}));
    return;
  }
  // Once: a run from the wrong folder misses every file of its configuration.
  if (run.toldWhereFilesAre || NamesAFolder(copy.source) || !FileIsMissing(copy.source)) return;
  run.toldWhereFilesAre = true;
  AddHostLine(AdviceText(Advice::NotInFolder,
                         {copy.source, CurrentFolderOnTheHost(), ConfigurationsHere()}));
}

void AdviseOnSettingsFile(const SwitchRun& run) {
  const Text& windowsDir = run.windowsDir;
  std::string settingsFile = windowsDir + "\\tazmir.ini";
  if (!FileIsMissing(settingsFile)) return;
  std::string why = FileIsMissing(windowsDir + "\\")
                        ? AdviceText(Advice::NoSuchFolder, {windowsDir})
                        : AdviceText(Advice::NoSettingsFile, {windowsDir});
  AddHostLine(run.bootFilesSwitched ? AdviceText(Advice::BootSwitchedIniNot, {run.levelCode, why})
                                    : AdviceText(Advice::IniNotSwitched, {why}));
  bool driveLetter =
      windowsDir.size() > 2 && windowsDir[1] == ':' && windowsDir[0] >= 'A' && windowsDir[0] <= 'Z';
  if (driveLetter && windowsDir[2] != '\\')
    AddHostLine(AdviceText(Advice::BackslashTaken, {windowsDir}));
}

void AdviseOnListEntry(const Text& level) {
  std::string name = "bootexec." + level;
  if (FileIsMissing(name))
    AddHostLine(AdviceText(Advice::ListNeedsEveryBootexec, {name, CurrentFolderOnTheHost()}));
}

}  // namespace switching
