/*
 * Goes through the letters A to Z and builds one report of the drives, the notes about them and
 * the current directory as DOS would name it. A letter's environment variable comes before a
 * DOSBox mount of the same letter, and a letter with neither is left out. Whether a drive is
 * usable is asked of the shared drive table, so that table has to be set up before the call.
 */
#include "platform/drive_list.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <map>

#include "dos/dosbox_config.h"
#include "dos/drives.h"

namespace {

std::string Origin(const dos::ConfigPlace& place) {
  return place.file + ", line " + std::to_string(place.line);
}

// Symbolic links are resolved because Inside compares paths as text. If that fails, the path from
// getcwd stands; without even that, "." does.
std::string RealWorkingDirectory() {
  char working[PATH_MAX];
  if (!getcwd(working, sizeof working)) return ".";
  char real[PATH_MAX];
  return realpath(working, real) ? real : working;
}

// The character after the root must be a slash, so /dos/c holds /dos/c/work but not /dos/cd. The
// root / already ends in that slash and is let through apart.
bool Inside(const std::string& path, const std::string& root) {
  return path == root || (path.compare(0, root.size(), root) == 0 &&
                          (root == "/" || (path.size() > root.size() && path[root.size()] == '/')));
}

}  // namespace

DriveReport ListDrives() {
  DriveReport report;
  dos::DosboxDrives dosbox = dos::DosboxDrivesFromEnvironment();
  const dos::DriveTable& table = dos::TheDriveTable();
  std::string working = RealWorkingDirectory();
  std::size_t deepest = 0;
  std::string currentRoot;
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    std::string variable = std::string("VORLANE_DRIVE_") + letter;
    DriveEntry entry{letter, "", "", false};
    auto mount = dosbox.mounts.find(letter);
    if (const char* place = std::getenv(variable.c_str())) {
      entry.place = place;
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
    entry.usable = root.error == dos::FileError::None;
    // The current drive is the one whose folder holds the working directory, the deepest.
    if (entry.usable && Inside(working, root.folder) && root.folder.size() >= deepest) {
      // Since equal depth also counts, the later letter wins when two drives share one folder.
      deepest = root.folder.size();
      report.currentLetter = letter;
      currentRoot = root.folder;
    }
    report.drives.push_back(std::move(entry));
  }
  for (const dos::DosboxSkipped& skipped : dosbox.skipped)
    report.notes.push_back(Origin(skipped.place) + ": " + skipped.what + " gives no drive here");
  for (const std::string& file : dosbox.unreadable)
    report.notes.push_back(file + ": cannot be read (named in VORLANE_DOSBOX_CONF)");
  if (report.currentLetter == 0) {
    report.letterlessRoot = working;
    report.currentDirectory = "\\";
    return report;
  }
  // With the root /dos/c and the working directory /dos/c/work/a, /work/a is left and becomes
  // \work\a; in the root itself nothing is left, which is shown as a single backslash.
  std::string rest = working.substr(currentRoot.size());
  if (currentRoot == "/") rest = working;  // its own slash is the path's first
  for (char& c : rest)
    if (c == '/') c = '\\';
  report.currentDirectory = rest.empty() ? "\\" : rest;
  return report;
}
