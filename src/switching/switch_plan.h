#pragma once
// The copies that a switch hands to the interpreter, as data: the switch road runs them, and
// the options show or compare them without running them.

#include <vector>

#include "platform/text.h"

namespace switching {

using platform::Text;

struct PlannedCopy {
  Text source;       // as the line names it
  Text destination;  // as the line names it
  Text line;         // exactly as handed over
};

// What RunMain takes from a command tail.
struct SwitchRequest {
  Text windowsDir;
  Text levelCode;
  bool usageRoad = false;
  bool restartRoad = false;
  bool windowsSwitch = false;  // a Windows directory was given
};

SwitchRequest RequestFromCommandTail(const Text& commandTail);

std::vector<PlannedCopy> BootBackupCopies();
std::vector<PlannedCopy> BootLevelCopies(const Text& level);
std::vector<PlannedCopy> IniBackupCopies(const Text& windowsDirectory);
// Every file that the copies of a switch request may replace or create, as the lines name
// them: the backups, and the live files when the level names a configuration.
std::vector<Text> FilesASwitchChanges(const SwitchRequest& request);
// Configuration 001 takes its INI files from `workingDirectory`.
std::vector<PlannedCopy> IniLevelCopies(const Text& windowsDirectory, const Text& level,
                                        const Text& workingDirectory);

}  // namespace switching
