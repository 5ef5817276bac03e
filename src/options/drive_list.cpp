/*
 * Reports which drive letters the run has, where each comes from and whether it can be used.
 * ListDrives joins two sources, the drive variables and the DOSBox configuration, and asks the
 * run's drive table whether each root resolves. Whatever gives no drive becomes a note.
 * RefusedImageLetters filters that same report.
 */
#include "options/drive_list.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <map>

#include "dos/dosbox_config.h"
#include "dos/drive_variable.h"
#include "dos/drives.h"
#include "dos/image_drive.h"
#include "dos/image_file.h"

using namespace options;

namespace options {

namespace {

std::string Origin(const dos::ConfigPlace& place) {
  return place.file + ", line " + std::to_string(place.line);
}

std::string RealWorkingDirectory() {
  char working[PATH_MAX];
  // Falls back to "." when the directory can't be read, and below to the unresolved path when
  // realpath fails.
  if (!getcwd(working, sizeof working)) return ".";
  char real[PATH_MAX];
  return realpath(working, real) ? real : working;
}

}  // namespace

DriveReport ListDrives(RunContext& context) {
  DriveReport report;
  dos::DosboxDrives dosbox = dos::DosboxDrivesFromEnvironment();
  const dos::DriveTable& table = DriveTableOf(context);
  std::string working = RealWorkingDirectory();
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    std::string variable = dos::DriveVariable(letter);
    DriveEntry entry{letter, "", "", false};
    auto mount = dosbox.mounts.find(letter);
    // The variable wins over a DOSBox mount of the same letter, and the mount that loses is noted.
    // A letter with neither is left out.
    if (std::optional<std::string> place = dos::DrivePlace(letter)) {
      entry.place = *place;
      entry.origin = variable;
      if (mount != dosbox.mounts.end())
        report.notes.push_back(Origin(mount->second.place) + ": " + std::string(1, letter) + ": " +
                               mount->second.path + " not taken: " + variable + " is set");
    } else if (mount != dosbox.mounts.end()) {
      entry.place = mount->second.path;
      entry.origin = Origin(mount->second.place);
    } else {
      continue;
    }
    dos::ResolvedName root = table.resolve(std::string(1, letter) + ":\\");
    // A drive that fails stays in the report, marked unusable, so that it can be shown and
    // RefusedImageLetters can find it.
    entry.usable = root.error == dos::FileError::None;
    if (dos::NamesAnImage(entry.place)) {
      std::string image = dos::SplitImageName(entry.place).path;
      entry.format = dos::ImageFormatOf(image);
      std::vector<dos::MbrPartition> found = dos::FatPartitionsOf(image);
      // A single primary partition is not listed, as there is nothing to choose; two or more, or
      // one logical drive, are listed as "IMAGE:NUMBER". Sizes round down to whole MiB.
      bool logical = std::any_of(found.begin(), found.end(),
                                 [](const dos::MbrPartition& p) { return p.logical; });
      if (found.size() > 1 || logical)
        for (const dos::MbrPartition& p : found)
          entry.partitions.push_back(
              {image + ":" + std::to_string(p.number),
               std::string(p.logical ? "logical drive" : "primary partition") + ", " +
                   std::to_string(p.length / (1024 * 1024)) + " MiB"});
    }
    report.drives.push_back(std::move(entry));
  }
  for (const dos::DosboxSkipped& skipped : dosbox.skipped)
    report.notes.push_back(Origin(skipped.place) + ": " + skipped.what + " gives no drive here");
  for (const dos::DosboxUnread& file : dosbox.unread)
    report.notes.push_back(file.file + ": " + file.why + " (named in VORLANE_DOSBOX_CONF)");
  report.currentLetter = table.currentLetter();
  // Letter 0 means that the current directory lies on no lettered drive, so the host folder is
  // reported instead.
  if (report.currentLetter == 0) report.letterlessRoot = working;
  for (const std::string& component : table.currentDirectory())
    report.currentDirectory += "\\" + component;
  // At a drive's root there are no components, and the loop above has added nothing.
  if (report.currentDirectory.empty()) report.currentDirectory = "\\";
  return report;
}

// Builds the whole report anew on each call, resolving every drive again.
std::vector<char> RefusedImageLetters(RunContext& context) {
  std::vector<char> refused;
  for (const DriveEntry& drive : ListDrives(context).drives)
    if (!drive.usable && dos::NamesAnImage(drive.place)) refused.push_back(drive.letter);
  return refused;
}

}  // namespace options
