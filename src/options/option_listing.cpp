// --list: the ten configurations as plain text, for people and scripts.

#include "options/options.h"
#include "options/plain_output.h"
#include "options/whole_file.h"
#include "platform/ending.h"
#include "switching/procedures.h"
#include "switching/program_texts.h"
#include "switching/switch_plan.h"

using namespace platform;
using namespace switching;
using namespace options;

namespace options {

namespace {

constexpr const char kFileMarks[] = "cewsp";  // bootcfg, bootexec, winini, sysini, progini

bool HasBareLineFeed(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i)
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) return true;
  return false;
}

class Warnings {
 public:
  void add(std::string_view name, std::string_view what) {
    lines_ += "warning: " + ShownAsUtf8(name) + ": " + std::string(what) + "\n";
  }
  // Notes what will surprise the user about a file that is read as text.
  void checkText(std::string_view name, const WholeFile& file) {
    if (!file.found && !file.missing) add(name, "cannot be read (" + file.problem + ")");
    if (file.found && HasBareLineFeed(UpToCtrlZ(file.bytes)))
      add(name,
          "lines end in LF alone, which DOS runs together into one line; convert the file "
          "with unix2dos");
  }
  const std::string& lines() const { return lines_; }

 private:
  std::string lines_;
};

// The description as the list screen shows it; nothing where the list screen would fail.
Text Description(const Text& level, std::string_view name, const WholeFile& file,
                 Warnings& warnings) {
  if (!file.found) {
    if (file.missing)
      warnings.add(name, "missing: the list screen (vorlset alone) ends there with failure 53");
    return "";
  }
  if (UpToCtrlZ(file.bytes).find_first_not_of(' ') == std::string_view::npos) {
    warnings.add(name, "empty: the list screen (vorlset alone) ends there with failure 62");
    return "";
  }
  Text description = DescriptionOf(level);
  std::size_t start = description.find_first_not_of(' ');
  return start == Text::npos ? Text() : description.substr(start);
}

// Each live file equals the configuration's up to the first Ctrl-Z, which a copy adds.
bool IsLive(const std::vector<PlannedCopy>& copies) {
  for (const PlannedCopy& copy : copies) {
    WholeFile source = ReadWholeFile(copy.source), live = ReadWholeFile(copy.destination);
    if (!source.found || !live.found || UpToCtrlZ(source.bytes) != UpToCtrlZ(live.bytes))
      return false;
  }
  return true;
}

}  // namespace

int ListConfigurationsPlainly(const std::vector<std::string>& operands) {
  bool withWindows = !operands.empty();
  Text windows = withWindows ? WindowsDirOf(operands[0]) : Text();
  Warnings warnings;
  Text workingDirectory;
  if (withWindows) {
    Text settings = windows + "\\tazmir.ini";
    WholeFile file = ReadWholeFile(settings);
    warnings.checkText(settings, file);
    if (ActsInCommandLine(windows))
      warnings.add(windows, "a switch refuses this Windows directory with failure 64");
    else if (file.found && !HasBareLineFeed(UpToCtrlZ(file.bytes)))  // else read as one line
      workingDirectory = WorkingDirForSwitch(windows, "001");
    else if (file.missing)
      warnings.add(settings,
                   "missing: a switch with this Windows directory ends with failure 53 after "
                   "switching the boot files");
  }

  std::string list;
  for (const char* level : kLevels) {
    std::vector<PlannedCopy> copies = BootLevelCopies(level);
    std::vector<Text> sources = {copies[0].source, copies[1].source, Text("winini.") + level,
                                 Text("sysini.") + level, Text("progini.") + level};
    if (withWindows) {
      std::vector<PlannedCopy> ini = IniLevelCopies(windows, level, workingDirectory);
      for (std::size_t i = 0; i < ini.size(); ++i) sources[2 + i] = ini[i].source;
      copies.insert(copies.end(), ini.begin(), ini.end());
    }
    std::string marks;
    Text description;
    for (std::size_t i = 0; i < sources.size(); ++i) {
      WholeFile file = ReadWholeFile(sources[i]);
      marks += file.found ? kFileMarks[i] : '-';
      if (i == 1) description = Description(level, sources[i], file, warnings);
      warnings.checkText(sources[i], file);
    }
    list += std::string(level) + (IsLive(copies) ? " * " : " - ") + marks +
            (description.empty() ? "" : " ") + ShownAsUtf8(description) + "\n";
  }

  if (ReadWholeFile("c:\\fdconfig.sys").found)
    warnings.add("C:\\FDCONFIG.SYS",
                 "exists: FreeDOS starts with it and does not read "
                 "C:\\CONFIG.SYS");
  WriteOutput(list);
  WriteOutput(warnings.lines());
  return kExitNormal;
}

}  // namespace options
