#pragma once
// The program-wide texts, all fixed.

#include <array>
#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/text.h"

namespace switching {

using platform::Text;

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
  // The files that a configuration names and DOS will not find at start.
  DriverMissingAtStart,
  ShellMissingAtStart,
  ProgramMissingAtStart,
  LookedFor,
  InFolders,
  AsRunnable,
  CheckMissing,
  CheckNoDrive,
  CheckUnread,
  CheckSummary,
  MissingAfterSwitch,
  MissingBeforeSwitch,
  ListNamesMissingFiles,
  CommandTailTooLong,
  MissingInFolder,
  EmptyWindowsDir,
};
std::string AdviceText(Advice advice, std::initializer_list<std::string_view> parts);

}  // namespace switching
