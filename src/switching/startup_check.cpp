/*
 * Finds out which files named by a configuration's two boot files are absent, and words the result
 * for the user. The reader's blocks go through TextLines, each line is parsed into a named file
 * with its candidate paths, and resolve() looks these up and yields a finding or nothing. Look-up
 * results live as long as the StartupCheck and are shared by all files it checks, so one object
 * suits only drives that do not change meanwhile. The free functions at the end build the lines
 * from the findings.
 */
#include "switching/startup_check.h"

#include <algorithm>
#include <memory>

#include "switching/program_texts.h"

using namespace platform;
using namespace switching;

namespace switching {

namespace {

// A colon or backslash is enough: "C:MOUSE" counts too, and such a name is not searched for along
// the path.
bool SaysWhere(const NamedStartupFile& named) {
  return named.name.find_first_of(":\\") != Text::npos;
}

// The search starts at the last separator, so the dot in "C:\DOS.5\MOUSE" is not taken for an
// extension.
bool HasExtension(const Text& name) {
  std::size_t last = name.find_last_of(":\\");
  return name.find('.', last == Text::npos ? 0 : last) != Text::npos;
}

}  // namespace

long StartupFileCheck::count(Presence presence) const {
  return static_cast<long>(
      std::count_if(findings.begin(), findings.end(),
                    [&](const StartupFinding& finding) { return finding.presence == presence; }));
}

// The default reader keeps a reference to the context, which must therefore outlive this object.
StartupCheck::StartupCheck(RunContext& context)
    : StartupCheck(context, [&context](std::string_view name,
                                       const std::function<bool(std::string_view block)>& each) {
        return ReadFileBlocks(context, name, each);
      }) {}

// Nothing changes the drives while a check reads its file: each folder is read once for every
// name in it.
StartupCheck::StartupCheck(RunContext& context, Reader reader)
    : StartupCheck([lookUps = std::make_shared<PresenceLookUps>(context)](
                       std::string_view name) { return lookUps->of(name); },
                   std::move(reader)) {}

StartupCheck::StartupCheck(LookUp lookUp, Reader reader)
    : lookUp_(std::move(lookUp)), reader_(std::move(reader)) {}

// Proving a folder absent can mean reading the whole folder above it: once is enough for
// every name in it (a bare command's .COM, .EXE and .BAT, the drivers of one package).
Presence StartupCheck::presenceOf(const Text& candidate) {
  // Keeps the final backslash: "C:\SB16\X.SYS" gives "C:\SB16\". Without a backslash npos + 1
  // wraps to 0 and the folder is empty.
  Text folder = candidate.substr(0, candidate.find_last_of('\\') + 1);
  if (missingFolders_.count(folder)) return Presence::NoFolder;
  Presence presence = lookUp_(candidate);
  // An empty folder is not recorded, since it would match every later candidate that has no
  // backslash.
  if (presence == Presence::NoFolder && !folder.empty()) missingFolders_.insert(folder);
  return presence;
}

// Gives nothing when one candidate exists or when the places are not fully known. Otherwise a
// missing drive outranks a plain miss, and NoFolder is reported as Missing, the finding's default.
std::optional<StartupFinding> StartupCheck::resolve(const NamedStartupFile& named) {
  StartupFinding finding;
  finding.named = named;
  bool unknown = named.placesUnknown;
  for (const Text& candidate : named.candidates) {
    auto known = known_.find(candidate);
    if (known == known_.end()) known = known_.emplace(candidate, presenceOf(candidate)).first;
    switch (known->second) {
      case Presence::There:
        return std::nullopt;
      case Presence::NoDrive:
        // Only the first letter is kept: with D: and E: both absent the finding says D.
        if (!finding.drive) finding.drive = candidate[0];
        break;
      case Presence::Unknown:
        unknown = true;
        break;
      case Presence::Missing:
      case Presence::NoFolder:
        break;
    }
  }
  if (finding.drive) {
    finding.presence = Presence::NoDrive;
    return finding;
  }
  // Where DOS may find it is not known: nothing is said of it.
  if (unknown) return std::nullopt;
  return finding;
}

StartupFileCheck StartupCheck::checkFile(const Text& configFile, BootFileKind kind) {
  StartupFileCheck check;
  check.configFile = configFile;
  // Made anew for each file, so drive, directories and path start afresh; only the look-ups carry
  // over.
  AutoexecReader autoexec;
  TextLines lines([&](long number, std::string_view line) {
    std::optional<NamedStartupFile> named = kind == BootFileKind::ConfigSys
                                                ? NamedInConfigLine(number, line)
                                                : autoexec.read(number, line);
    if (!named) return;
    // Counted before the look-up, so files that are found or cannot be judged are in the total.
    ++check.namedFiles;
    if (std::optional<StartupFinding> finding = resolve(*named))
      check.findings.push_back(std::move(*finding));
  });
  check.read = reader_(configFile, [&](std::string_view block) { return lines.feed(block); });
  // A last line without a line end is delivered only here, so this must come before the result is
  // returned.
  lines.finish();
  return check;
}

std::vector<StartupFileCheck> StartupCheck::checkConfiguration(const Text& level) {
  return {checkFile("bootcfg." + level, BootFileKind::ConfigSys),
          checkFile("bootexec." + level, BootFileKind::Autoexec)};
}

Text ShownCommand(const NamedStartupFile& named) {
  if (named.role != StartupRole::Program) return named.directive + "=" + named.name;
  return named.directive.empty() ? named.name : named.directive + " " + named.name;
}

Text PlacesLookedIn(const NamedStartupFile& named) {
  if (named.role != StartupRole::Program) return "";
  // Only a name without an extension was tried with the three endings.
  Text as = HasExtension(named.name) ? "" : AdviceText(Advice::AsRunnable, {});
  if (SaysWhere(named)) return as.empty() ? "" : AdviceText(Advice::LookedFor, {"", as});
  std::vector<Text> seen;
  Text folders;
  for (const Text& candidate : named.candidates) {
    Text folder = candidate.substr(0, candidate.find_last_of('\\') + 1);
    if (folder.size() > 3) folder.pop_back();  // C:\DOS, but C:\ for the root
    if (std::find(seen.begin(), seen.end(), folder) != seen.end()) continue;
    seen.push_back(folder);
    folders += (folders.empty() ? "" : ", ") + folder;
  }
  return AdviceText(Advice::LookedFor, {AdviceText(Advice::InFolders, {folders}), as});
}

std::string AtStartWithout(const NamedStartupFile& named) {
  switch (named.role) {
    case StartupRole::Driver:
    case StartupRole::ResidentProgram:
      return AdviceText(Advice::DriverMissingAtStart, {named.name});
    case StartupRole::CommandInterpreter:
      return AdviceText(Advice::ShellMissingAtStart, {});
    case StartupRole::Program:
      break;
  }
  return AdviceText(Advice::ProgramMissingAtStart, {});
}

std::vector<std::string> MissingStartupFileLines(const StartupFileCheck& check,
                                                 const Text& liveFile, bool afterSwitch) {
  std::vector<std::string> lines;
  for (const StartupFinding& finding : check.findings) {
    // Files on a drive that does not exist are left out: they could not be checked.
    if (finding.presence != Presence::Missing) continue;
    const NamedStartupFile& named = finding.named;
    std::string number = std::to_string(named.line);
    // The order of the parts must match the numbers in the two templates, which differ: the text
    // before a switch has no live file.
    lines.push_back(afterSwitch
                        ? AdviceText(Advice::MissingAfterSwitch,
                                     {liveFile, number, check.configFile, ShownCommand(named),
                                      PlacesLookedIn(named), AtStartWithout(named)})
                        : AdviceText(Advice::MissingBeforeSwitch,
                                     {check.configFile, number, ShownCommand(named),
                                      PlacesLookedIn(named), AtStartWithout(named)}));
  }
  return lines;
}

}  // namespace switching
