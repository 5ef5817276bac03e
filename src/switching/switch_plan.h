#pragma once
// The copies that a switch hands to the interpreter, as data: for the options that show or
// compare them without running them. Built by the same rules as the switch road's own lines.

#include <vector>

#include "platform/text.h"

struct PlannedCopy {
  Text source;       // as the line names it
  Text destination;  // as the line names it
  bool backup;       // a backup, whose output goes to NUL
  Text line;         // exactly as handed over
};

// What RunMain takes from a command tail.
struct SwitchRequest {
  Text commandLine;
  Text windowsDir;
  Text levelCode;
  bool usageRoad = false;
  bool restartRoad = false;
  bool windowsSwitch = false;  // a Windows directory was given
};

SwitchRequest RequestFromCommandTail(const Text& commandTail);
// Whether the level code names one of the ten configurations.
bool NamesConfiguration(const Text& levelCode);
Text LevelOfNumber(int number);  // 1 -> "001"

std::vector<PlannedCopy> BootBackupCopies();
std::vector<PlannedCopy> BootLevelCopies(const Text& levelCode);
std::vector<PlannedCopy> IniBackupCopies(const Text& windowsDir);
// Configuration 001 takes its INI files from `workingDir`.
std::vector<PlannedCopy> IniLevelCopies(const Text& windowsDir, const Text& levelCode,
                                        const Text& workingDir);
