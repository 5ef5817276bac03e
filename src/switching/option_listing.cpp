// --list: the ten configurations as plain text, for people and scripts.

#include "platform/ending.h"
#include "platform/plain_output.h"
#include "platform/textfile.h"
#include "platform/whole_file.h"
#include "switching/options.h"
#include "switching/switch_plan.h"

namespace {

constexpr ChannelNumber kChannel = 1;
// Indexed like `sources` below, so both must keep the same order.
constexpr const char kFileMarks[] = "cewsp";  // bootcfg, bootexec, winini, sysini, progini

// In "a\r\nb\n" the second line feed follows b and counts; one at the very start counts too.
bool HasBareLineFeed(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i)
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) return true;
  return false;
}

// Gathers the warnings while the list is built, so that they can be written after it and not
// between its lines.
class Warnings {
 public:
  void add(std::string_view name, std::string_view what) {
    lines_ += JoinTexts({"warning: ", ShownAsUtf8(name), ": ", what, "\n"});
  }
  // Notes what will surprise the user about a file that is read as text.
  void checkText(std::string_view name, const WholeFile& file) {
    // Neither found nor missing means that the file is there but could not be read.
    if (!file.found && !file.missing) add(name, JoinTexts({"cannot be read (", file.problem, ")"}));
    if (file.found && HasBareLineFeed(UpToCtrlZ(file.bytes)))
      add(name,
          "lines end in LF alone, which DOS runs together into one line; convert the file "
          "with unix2dos");
  }
  const Text& lines() const { return lines_; }

 private:
  Text lines_;
};

// The first item of a bootexec file without a leading REM, as the list screen shows it;
// nothing when the list screen would fail on the file.
Text Description(std::string_view name, const WholeFile& file, Warnings& warnings) {
  // An unreadable file gets no warning here, because checkText gives it one.
  if (!file.found) {
    if (file.missing)
      warnings.add(name, "missing: the list screen (vorlset alone) ends there with failure 53");
    return "";
  }
  // Tested before the file is opened, so that ReadTextItem is not called on a file with nothing
  // but blanks before Ctrl-Z.
  if (UpToCtrlZ(file.bytes).find_first_not_of(' ') == std::string_view::npos) {
    warnings.add(name, "empty: the list screen (vorlset alone) ends there with failure 62");
    return "";
  }
  OpenForReading(name, kChannel);
  Text description = ReadTextItem(kChannel);
  CloseFile(kChannel);
  Text remark = FirstCharacters(description, 3);
  // "Rem" in mixed case stays. "REM Office" becomes " Office"; the caller strips the blank.
  if (remark == "rem" || remark == "REM")
    description = LastCharacters(description, LengthOf(description) - 3);
  return description;
}

// True when each planned copy would leave its destination's text as it is. Bytes from Ctrl-Z on
// are ignored, since a text copy stops there and may add a Ctrl-Z of its own. One file that cannot
// be read makes it false.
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
    Text settings = JoinTexts({windows, "\\tazmir.ini"});
    WholeFile file = ReadWholeFile(settings);
    warnings.checkText(settings, file);
    // Only level 001 takes its INI files from the working directory, so it is read once, ahead of
    // the loop.
    if (file.found)
      workingDirectory = WorkingDirForSwitch(windows, "001");
    else if (file.missing)
      warnings.add(settings,
                   "missing: a switch with this Windows directory ends with failure 53 after "
                   "switching the boot files");
  }

  Text list;
  for (int number = 1; number <= 10; ++number) {
    Text level = LevelOfNumber(number);
    std::vector<PlannedCopy> copies = BootLevelCopies(level);
    std::vector<PlannedCopy> ini = IniLevelCopies(windows, level, workingDirectory);
    std::vector<Text> sources;
    for (const PlannedCopy& copy : copies) sources.push_back(copy.source);
    // These plain names serve when no Windows directory is given; the INI plan is then left out of
    // both the marks and the live test.
    for (const char* prefix : {"winini.", "sysini.", "progini."})
      sources.push_back(JoinTexts({prefix, level}));
    if (withWindows) {
      // The first two sources are the boot files, so INI file i goes to 2 + i. For 001 this puts
      // the working directory before the name, as in "D:\W\winini.001".
      for (std::size_t i = 0; i < ini.size(); ++i) sources[2 + i] = ini[i].source;
      copies.insert(copies.end(), ini.begin(), ini.end());
    }

    Text marks;
    Text description;
    for (std::size_t i = 0; i < sources.size(); ++i) {
      WholeFile file = ReadWholeFile(sources[i]);
      // With only the winini file absent the marks read "ce-sp".
      marks += file.found ? kFileMarks[i] : '-';
      if (i == 1) description = Description(sources[i], file, warnings);
      warnings.checkText(sources[i], file);
    }
    std::size_t start = description.find_first_not_of(' ');
    description = start == Text::npos ? Text() : description.substr(start);
    // The star needs all planned files to match: two, or five when a Windows directory was given.
    list += JoinTexts({level, IsLive(copies) ? " * " : " - ", marks, description.empty() ? "" : " ",
                       ShownAsUtf8(description), "\n"});
  }

  if (ReadWholeFile("c:\\fdconfig.sys").found)
    warnings.add("C:\\FDCONFIG.SYS",
                 "exists: FreeDOS starts with it and does not read C:\\CONFIG.SYS");
  WriteOutput(list);
  WriteOutput(warnings.lines());
  // Warnings do not change the exit status.
  return kExitNormal;
}
