#pragma once
// The procedures of the program's own logic, one group to each of its files.
// Errors: a procedure that fails ends the run as the program did, through platform's endings
// (a failure report, a signal, a normal end with the status noted). Each takes the run's context
// and hands it to the platform, which keeps the run's state there.

#include <cstdint>
#include <string>

#include "platform/run_context_fwd.h"
#include "platform/text.h"

namespace switching {

using platform::RunContext;
using platform::Text;

// What one run of the switch knows and has done, handed to each step: the Windows directory
// and level code from its command line, the working directory from the settings file.
struct SwitchRun {
  Text commandTail;
  Text windowsDir;
  Text levelCode;
  Text workingDir;
  // Whether the switch copied both boot files of the configuration.
  bool bootFilesSwitched = false;
  // Whether the user has been told where a configuration's files are looked for.
  bool toldWhereFilesAre = false;
};

// The command line from a command tail: leading blanks skipped, cut at CR or NUL, a-z upper
// case.
Text FormCommandLine(const Text& commandTail);
// Whether a level is one of the ten configuration numbers, compared as text.
bool NamesConfiguration(const Text& level);
// Whether a directory would be more than a name in a command line: a switch, a redirection or
// a pipe.
bool ActsInCommandLine(const Text& directory);

// The first `lines` lines of the banner (five in all).
void PrintBanner(RunContext& context, int lines = 5);
[[noreturn]] void RunMain(RunContext& context, const Text& commandTail);
// False when a backup failed; then nothing may overwrite the live files.
bool BackupRootFiles(RunContext& context);
void SwitchBootFiles(RunContext& context, SwitchRun& run);
[[noreturn]] void SwitchWindowsIni(RunContext& context, SwitchRun& run);
// run.workingDir from the settings file in run.windowsDir.
void ReadWorkingDir(RunContext& context, SwitchRun& run);
// The working directory that the settings file in `windowsDirectory` names, or "".
Text WorkingDirIn(RunContext& context, const Text& windowsDirectory);
[[noreturn]] void ShowUsage(RunContext& context);
// The description of configuration `level` as the list shows it: the first item of its
// bootexec file, without a leading "rem" or "REM".
Text DescriptionOf(RunContext& context, const Text& level);
void ListConfigurations(RunContext& context);
void WarmRestart(RunContext& context);
// The 16 bytes of the PC's warm-restart routine, byte k from value k of the restart list.
void FillRestartRoutine(std::uint8_t* buffer);

struct PlannedCopy;
// The run's level names no configuration: exit status 3, and a line that says so.
void NoteNoConfigurationFor(RunContext& context, const SwitchRun& run);
// After a copy of a configuration's file: where its files are when it was missing, and what
// DOS makes of one whose lines end in LF alone.
void AdviseOnLevelCopy(RunContext& context, SwitchRun& run, const PlannedCopy& copy, bool copied);
// Before the settings file is opened: why the INI files will not be switched, if they won't.
void AdviseOnSettingsFile(RunContext& context, const SwitchRun& run);
// Why `windowsDirectory` has no tazmir.ini to read ("C:\\WINDOWS holds no tazmir.ini"), or "".
std::string WhySettingsFileIsMissing(RunContext& context, const Text& windowsDirectory);
// Before the list reads the description of `level`.
void AdviseOnListEntry(RunContext& context, const Text& level);

}  // namespace switching
