#pragma once
// The program-wide texts and the procedures of the program's own logic.

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/text.h"

extern Text commandLine;
extern Text windowsDir;
extern Text levelCode;
extern Text workingDir;

inline constexpr const char* kProgramTitle = "Vorlane Rev 6.0";
inline constexpr const char* kCopyrightNotice = "Copyright (C) 1994 Vorlane developers";
inline constexpr const char* kRightsReserved = "                  all rights reserved";
// The module that failure reports name: seven letters and a blank.
inline constexpr const char* kModuleName = "VORLSET ";

// The ten configuration numbers, in the order they are tried.
inline constexpr std::array<const char*, 10> kLevels = {"001", "002", "003", "004", "005",
                                                        "006", "007", "008", "009", "010"};

// A Windows INI file: its name in the Windows directory, its backup's, and the first part of
// the name of each configuration's copy of it.
struct IniFile {
  const char* live;
  const char* backup;
  const char* source;
};
inline constexpr std::array<IniFile, 3> kIniFiles = {{{"win.ini", "win.00x", "winini."},
                                                      {"system.ini", "system.00x", "sysini."},
                                                      {"progman.ini", "progman.00x", "progini."}}};

// The lines for the Linux user after the screen of a run that failed: what to fix. "%1" to
// "%3" stand for the parts given.
enum class Advice {
  BootBackupFailed,
  IniBackupFailed,
  NotInFolder,
  BootSwitchedIniNot,
  IniNotSwitched,
  NoSuchFolder,
  NoSettingsFile,
  NoConfiguration,
  ListNeedsEveryBootexec,
  BackslashTaken,
  BareLineFeeds,
};
std::string AdviceText(Advice advice, std::initializer_list<std::string_view> parts);

struct PlannedCopy;
// The level names no configuration: exit status 3, and a line that says so.
void NoteNoConfigurationFor(const Text& level);
// After a copy of a configuration's file: where its files are when it was missing, and what
// DOS makes of one whose lines end in LF alone.
void AdviseOnLevelCopy(const PlannedCopy& copy, bool copied);
// Before the settings file is opened: why the INI files will not be switched, if they won't.
void AdviseOnSettingsFile();
// Before the list reads the description of `level`.
void AdviseOnListEntry(const Text& level);

// commandLine from a command tail: leading blanks skipped, cut at CR or NUL, a-z upper case.
Text FormCommandLine(const Text& commandTail);
// Whether a level is one of the ten configuration numbers, compared as text.
bool NamesConfiguration(const Text& level);
// Whether a directory would be more than a name in a command line: a switch, a redirection or
// a pipe.
bool ActsInCommandLine(const Text& directory);

// The first `lines` lines of the banner (five in all).
void PrintBanner(int lines = 5);
[[noreturn]] void RunMain();
// Whether the switch copied both boot files of a configuration.
extern bool bootFilesSwitched;
// False when a backup failed; then nothing may overwrite the live files.
bool BackupRootFiles();
void SwitchBootFiles();
[[noreturn]] void SwitchWindowsIni();
void ReadWorkingDir();
[[noreturn]] void ShowUsage();
// The description of configuration `level` as the list shows it: the first item of its
// bootexec file, without a leading "rem" or "REM".
Text DescriptionOf(const Text& level);
void ListConfigurations();
void WarmRestart();
// The 16 bytes of the PC's warm-restart routine, byte k from value k of the restart list.
void FillRestartRoutine(std::uint8_t* buffer);
