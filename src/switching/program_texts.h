#pragma once
// The program-wide texts and the procedures of the program's own logic.

#include <cstdint>

#include "platform/text.h"

extern Text commandLine;
extern Text windowsDir;
extern Text levelCode;
extern Text workingDir;

inline constexpr const char* kProgramTitle = "Vorlane Rev 6.0";
inline constexpr const char* kCopyrightNotice = "Copyright (C) 1994 Vorlane developers";
inline constexpr const char* kRightsReserved = "                  all rights reserved";

// commandLine from a command tail: leading blanks skipped, cut at CR or NUL, a-z upper case.
Text FormCommandLine(const Text& commandTail);

[[noreturn]] void RunMain();
void BackupRootFiles();
void SwitchBootFiles();
[[noreturn]] void SwitchWindowsIni();
void ReadWorkingDir();
[[noreturn]] void ShowUsage();
void ListConfigurations();
void WarmRestart();
// The 16 bytes of the PC's warm-restart routine, byte k from value k of the restart list.
void FillRestartRoutine(std::uint8_t* buffer);
