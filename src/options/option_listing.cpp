// --list: the ten configurations as plain text, for people and scripts: the list on standard
// output, the warnings on standard error.

#include <cstdlib>

#include "dos/drive_variable.h"
#include "dos/image_drive.h"
#include "options/drive_files.h"
#include "options/drive_list.h"
#include "options/options.h"
#include "options/plain_output.h"
#include "platform/ending.h"
#include "switching/procedures.h"
#include "switching/program_texts.h"
#include "switching/startup_check.h"
#include "switching/switch_plan.h"

using namespace platform;
using namespace switching;
using namespace options;

namespace options {

namespace {

constexpr const char kFileMarks[] = "cewsp";  // bootcfg, bootexec, winini, sysini, progini

class Warnings {
 public:
  void add(std::string_view name, std::string_view what) {
    lines_ += "warning: " + ShownAsUtf8(name) + ": " + std::string(what) + "\n";
  }
  // Notes what will surprise the user about a file that is read as text.
  void checkText(std::string_view name, const TextFacts& file) {
    if (!file.found() && !file.missing && !file.noDrive)
      add(name, "cannot be read (" + file.problem + ")");
    if (file.found() && file.bareLineFeed)
      add(name,
          "lines end in LF alone, which DOS runs together into one line; convert the file "
          "with unix2dos");
  }
  // A drive that the list needs and does not have.
  void checkDrive(RunContext& context, std::string_view drive) {
    FileLook root = LookAt(context, std::string(drive) + "\\");
    if (!root.noDrive) return;
    std::optional<std::string> place = dos::DrivePlace(drive[0]);
    lines_ += "warning: drive " + ShownAsUtf8(drive) +
              (place && dos::NamesAnImage(*place)
                   ? " is refused: its image's line says why\n"
                   : " does not exist (or was refused): see vorlset --drives\n");
    driveMissing_ = true;
  }
  const std::string& lines() const { return lines_; }
  bool driveMissing() const { return driveMissing_; }

 private:
  std::string lines_;
  bool driveMissing_ = false;
};

// Whether the description, the first item of the file, ends at a comma on its first line.
bool CutAtComma(RunContext& context, std::string_view name) {
  bool started = false, cut = false;
  ReadInBlocks(context, name, [&](std::string_view block) {
    for (char c : block) {
      if (!started && c == ' ') continue;
      if (!started && c == '"') return false;  // a quoted item holds its commas
      started = true;
      if (c == '\r' || c == '\x1a') return false;
      if (c == ',') {
        cut = true;
        return false;
      }
    }
    return true;
  });
  return cut;
}

// The description as the list screen shows it; nothing where the list screen would fail.
Text Description(RunContext& context, const Text& level, std::string_view name,
                 const TextFacts& file, Warnings& warnings) {
  if (!file.found()) {
    if (file.missing)
      warnings.add(name, "missing: the list screen (vorlset alone) ends there with failure 53");
    return "";
  }
  if (file.blank) {
    warnings.add(name, "empty: the list screen (vorlset alone) ends there with failure 62");
    return "";
  }
  Text description = DescriptionOf(context, level);
  std::size_t start = description.find_first_not_of(' ');
  description = start == Text::npos ? Text() : description.substr(start);
  if (CutAtComma(context, name))
    warnings.add(name, "the description ends at the first comma: the list shows \"" +
                           ShownAsUtf8(description) + "\"; put the line in double quotes");
  return description;
}

// One line for a configuration that names files DOS will not find: how many, and the first.
void WarnOfMissingStartupFiles(const char* level, StartupCheck& check, Warnings& warnings) {
  long missing = 0;
  const StartupFinding* first = nullptr;
  const StartupFileCheck* firstIn = nullptr;
  std::vector<StartupFileCheck> files = check.checkConfiguration(level);
  for (const StartupFileCheck& file : files)
    for (const StartupFinding& finding : file.findings) {
      if (finding.presence != Presence::Missing) continue;
      if (missing++ == 0) first = &finding, firstIn = &file;
    }
  if (missing == 0) return;
  warnings.add(level, AdviceText(Advice::ListNamesMissingFiles,
                                 {std::to_string(missing), ShownCommand(first->named),
                                  firstIn->configFile, std::to_string(first->named.line), level}));
}

// Each live file equals the configuration's up to the first Ctrl-Z, which a copy adds.
bool IsLive(RunContext& context, const std::vector<PlannedCopy>& copies) {
  for (const PlannedCopy& copy : copies)
    if (!CompareFiles(context, copy.source, copy.destination, true).same) return false;
  return true;
}

}  // namespace

int ListConfigurationsPlainly(RunContext& context, const std::vector<std::string>& operands) {
  bool withWindows = !operands.empty();
  Text windows = withWindows ? WindowsDirOf(context, operands[0]) : Text();
  Warnings warnings;
  warnings.checkDrive(context, "C:");
  Text workingDirectory;
  if (withWindows) {
    if (windows.size() >= 2 && windows[1] == ':' && (windows[0] | 0x20) != 'c')
      warnings.checkDrive(context, windows.substr(0, 2));
    Text settings = windows + "\\tazmir.ini";
    TextFacts file = TextFactsOf(context, settings);
    warnings.checkText(settings, file);
    if (ActsInCommandLine(windows))
      warnings.add(windows, "a switch refuses this Windows directory with failure 64");
    else if (file.found() && !file.bareLineFeed) {  // else read as one line
      WorkingDir working = WorkingDirForSwitch(context, windows, "001");
      if (working.refused) return working.refused;
      workingDirectory = working.path;
    } else if (file.missing)
      warnings.add(settings,
                   "missing: a switch with this Windows directory ends with failure 53 after "
                   "switching the boot files");
  }

  std::string list;
  StartupCheck startupFiles(context);
  for (const char* level : kLevels) {
    std::vector<PlannedCopy> copies = BootLevelCopies(context, level);
    std::vector<Text> sources = {copies[0].source, copies[1].source, Text("winini.") + level,
                                 Text("sysini.") + level, Text("progini.") + level};
    if (withWindows) {
      std::vector<PlannedCopy> ini = IniLevelCopies(context, windows, level, workingDirectory);
      for (std::size_t i = 0; i < ini.size(); ++i) sources[2 + i] = ini[i].source;
      copies.insert(copies.end(), ini.begin(), ini.end());
    }
    std::string marks;
    Text description;
    for (std::size_t i = 0; i < sources.size(); ++i) {
      TextFacts file = TextFactsOf(context, sources[i]);
      marks += file.found() ? kFileMarks[i] : '-';
      if (i == 1) description = Description(context, level, sources[i], file, warnings);
      warnings.checkText(sources[i], file);
    }
    WarnOfMissingStartupFiles(level, startupFiles, warnings);
    list += std::string(level) + (IsLive(context, copies) ? " * " : " - ") + marks +
            (description.empty() ? "" : " ") + ShownAsUtf8(description) + "\n";
  }

  if (LookAt(context, "c:\\fdconfig.sys").found())
    warnings.add("C:\\FDCONFIG.SYS",
                 "exists: FreeDOS starts with it and does not read "
                 "C:\\CONFIG.SYS");
  WriteOutput(list);
  WriteError(warnings.lines());
  // The host line has said why; a script must not take the list for the image's.
  bool refused = warnings.driveMissing() || !RefusedImageLetters(context).empty();
  return refused ? kExitCommandFailed : kExitNormal;
}

}  // namespace options
