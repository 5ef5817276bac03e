// What a failed switch tells the Linux user after the screen: the DOS report says what went
// wrong, these lines say what to fix.

#include <functional>
#include <string_view>

#include "platform/ending.h"
#include "platform/file_presence.h"
#include "switching/procedures.h"
#include "switching/program_texts.h"
#include "switching/startup_check.h"
#include "switching/switch_plan.h"

using namespace platform;
using namespace switching;

namespace switching {

namespace {

// The configurations of which the current directory holds a boot file.
std::string ConfigurationsHere(RunContext& context) {
  std::string held;
  int count = 0;
  for (const char* level : kLevels) {
    if (FileIsMissing(context, std::string("bootcfg.") + level) &&
        FileIsMissing(context, std::string("bootexec.") + level))
      continue;
    held += (count++ ? ", " : "") + std::string(level);
  }
  if (count == 0) return "no configuration";
  return (count == 1 ? "configuration " : "configurations ") + held;
}

bool NamesAFolder(std::string_view name) {
  return name.find_first_of(":\\") != std::string_view::npos;
}

// "bootexec.003" -> a boot file of configuration 003 that the current directory holds ("" for
// none): the run looked in the right folder.
Text BootFileOfSameLevel(RunContext& context, const Text& source) {
  Text level = source.substr(source.find('.') + 1);
  for (const char* kind : {"bootcfg.", "bootexec."})
    if (Text name = kind + level; name != source && !FileIsMissing(context, name)) return name;
  return "";
}

// The folder a Windows directory names, as a line shows it: an empty one is the current
// drive's root.
std::string ShownWindowsDir(const Text& windowsDirectory) {
  if (!windowsDirectory.empty()) return windowsDirectory;
  return AdviceText(Advice::EmptyWindowsDir, {});
}

using BlockTaker = std::function<bool(std::string_view block)>;

// Looks for a line feed without a carriage return before it in what a reader hands on, up to
// the first Ctrl-Z, as DOS reads a text.
class LineEndWatch {
 public:
  bool read(RunContext& context, std::string_view name, const BlockTaker& each) {
    read_ = ReadFileBlocks(context, name, [&](std::string_view block) {
      if (!ended_) {
        std::size_t ctrlZ = block.find('\x1a');
        ended_ = ctrlZ != std::string_view::npos;
        scan(block.substr(0, ctrlZ));
      }
      bool more = each(block);
      stopped_ = stopped_ || !more;
      return more;
    });
    return read_;
  }
  // Whether the read went as far as the answer needs: the whole text, or a bare line feed.
  bool sawAll() const { return read_ && (!stopped_ || ended_ || found_); }
  bool bareLineFeed() const { return found_; }

 private:
  void scan(std::string_view text) {
    for (char c : text) {
      if (c == '\n' && !afterCr_) found_ = true;
      afterCr_ = c == '\r';
    }
  }
  bool read_ = false;
  bool stopped_ = false;  // the check wanted no more
  bool ended_ = false;    // a Ctrl-Z was met
  bool found_ = false;
  bool afterCr_ = false;
};

}  // namespace

void NoteNoConfigurationFor(RunContext& context, const SwitchRun& run) {
  NoteNoConfiguration(context);
  const Text& level = run.levelCode;
  AddHostLine(context, AdviceText(Advice::NoConfiguration,
                                  {level.empty() ? FormCommandLine(run.commandTail) : level}));
}

void AdviseOnLevelCopy(RunContext& context, SwitchRun& run, const PlannedCopy& copy, bool copied) {
  if (copied) {
    Text live = UpperCaseText(copy.destination);
    bool config = live == "C:\\CONFIG.SYS";
    if (!config && live != "C:\\AUTOEXEC.BAT") {
      if (FileHasBareLineFeed(context, copy.source))
        AddHostLine(context, AdviceText(Advice::BareLineFeeds, {copy.source, copy.destination}));
      return;
    }
    // What the machine will not find when it starts with the file just put in place, and its
    // line ends, from one read of the file.
    LineEndWatch lineEnds;
    StartupCheck check(context, [&](std::string_view name, const BlockTaker& each) {
      return lineEnds.read(context, name, each);
    });
    StartupFileCheck found =
        check.checkFile(copy.source, config ? BootFileKind::ConfigSys : BootFileKind::Autoexec);
    if (lineEnds.sawAll() ? lineEnds.bareLineFeed() : FileHasBareLineFeed(context, copy.source))
      AddHostLine(context, AdviceText(Advice::BareLineFeeds, {copy.source, copy.destination}));
    for (const std::string& line : MissingStartupFileLines(found, live, true))
      AddHostLine(context, line);
    return;
  }
  if (NamesAFolder(copy.source) || !FileIsMissing(context, copy.source)) return;
  // In the right folder, the one file that is not there.
  if (Text present = BootFileOfSameLevel(context, copy.source); !present.empty()) {
    AddHostLine(context, AdviceText(Advice::MissingInFolder,
                                    {copy.source, CurrentFolderOnTheHost(context), present}));
    return;
  }
  // Once: a run from the wrong folder misses every file of its configuration.
  if (run.toldWhereFilesAre) return;
  run.toldWhereFilesAre = true;
  AddHostLine(context,
              AdviceText(Advice::NotInFolder, {copy.source, CurrentFolderOnTheHost(context),
                                               ConfigurationsHere(context)}));
}

std::string WhySettingsFileIsMissing(RunContext& context, const Text& windowsDirectory) {
  if (!FileIsMissing(context, windowsDirectory + "\\tazmir.ini")) return "";
  std::string shown = ShownWindowsDir(windowsDirectory);
  return FileIsMissing(context, windowsDirectory + "\\")
             ? AdviceText(Advice::NoSuchFolder, {shown})
             : AdviceText(Advice::NoSettingsFile, {shown});
}

void AdviseOnSettingsFile(RunContext& context, const SwitchRun& run) {
  const Text& windowsDir = run.windowsDir;
  std::string why = WhySettingsFileIsMissing(context, windowsDir);
  if (why.empty()) return;
  AddHostLine(context, run.bootFilesSwitched
                           ? AdviceText(Advice::BootSwitchedIniNot, {run.levelCode, why})
                           : AdviceText(Advice::IniNotSwitched, {why}));
  bool driveLetter =
      windowsDir.size() > 2 && windowsDir[1] == ':' && windowsDir[0] >= 'A' && windowsDir[0] <= 'Z';
  if (driveLetter && windowsDir[2] != '\\')
    AddHostLine(context, AdviceText(Advice::BackslashTaken, {windowsDir}));
}

void AdviseOnListEntry(RunContext& context, const Text& level) {
  std::string name = "bootexec." + level;
  if (FileIsMissing(context, name))
    AddHostLine(context, AdviceText(Advice::ListNeedsEveryBootexec,
                                    {name, CurrentFolderOnTheHost(context)}));
}

}  // namespace switching
