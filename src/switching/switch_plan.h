#pragma once
// The copies that a switch hands to the interpreter, as data: the switch road runs them, and
// the options show or compare them without running them.

#include <vector>

#include "platform/run_context_fwd.h"
#include "platform/text.h"

namespace switching {

using platform::RunContext;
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

SwitchRequest RequestFromCommandTail(RunContext& context, const Text& commandTail);

std::vector<PlannedCopy> BootBackupCopies(RunContext& context);
std::vector<PlannedCopy> BootLevelCopies(RunContext& context, const Text& level);
std::vector<PlannedCopy> IniBackupCopies(RunContext& context, const Text& windowsDirectory);
// Every file that the copies of a switch request may replace or create, as the lines name
// them: the backups, and the live files when the level names a configuration.
std::vector<Text> FilesASwitchChanges(RunContext& context, const SwitchRequest& request);
// Configuration 001 takes its INI files from `workingDirectory`.
std::vector<PlannedCopy> IniLevelCopies(RunContext& context, const Text& windowsDirectory,
                                        const Text& level, const Text& workingDirectory);

}  // namespace switching
