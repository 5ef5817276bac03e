#pragma once
// The command lines a switch hands to the interpreter, written out as a user of the program
// reads them, and a run that records them.

#include <sstream>
#include <string>
#include <vector>

#include "support/temporary_drive.h"

using Commands = std::vector<std::string>;

inline Commands operator+(Commands first, const Commands& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

inline Commands BootBackups() {
  return {"copy c:\\config.sys c:\\config.00x /a /v >nul:",
          "copy c:\\autoexec.bat c:\\autoexec.00x /a /v >nul:"};
}

inline Commands BootCopies(const std::string& level) {
  return {"copy bootcfg." + level + " c:\\config.sys /a /v",
          "copy bootexec." + level + " c:\\autoexec.bat /a /v"};
}

inline Commands IniBackups(const std::string& windowsDir) {
  const std::string& w = windowsDir;
  return {"copy " + w + "\\win.ini " + w + "\\win.00x /a /v >nul:",
          "copy " + w + "\\system.ini " + w + "\\system.00x /a /v >nul:",
          "copy " + w + "\\progman.ini " + w + "\\progman.00x /a /v >nul:"};
}

// Configuration 001 takes its INI files from the working directory, the others from the
// current directory.
inline Commands IniCopies(const std::string& level, const std::string& windowsDir,
                          const std::string& workingDir = "") {
  std::string from = level == "001" ? workingDir + "\\" : "";
  const std::string& w = windowsDir;
  return {"copy " + from + "winini." + level + " " + w + "\\win.ini /a /v",
          "copy " + from + "sysini." + level + " " + w + "\\system.ini /a /v",
          "copy " + from + "progini." + level + " " + w + "\\progman.ini /a /v"};
}

// Runs vorlset in `folder` with a stand-in interpreter that records each command line and
// succeeds; gives the lines in the order they ran.
struct RecordedRun {
  RunResult run;
  Commands commands;
};
inline RecordedRun RunRecorded(const TemporaryDrive& drive, const std::string& folder,
                               const std::vector<std::string>& arguments) {
  TemporaryDrive tools;
  std::string log = tools.path("log");
  RecordedRun recorded;
  recorded.run = RunProgramIn(folder, drive.root(), VORLSET_PATH, arguments,
                              {"COMSPEC=" + WriteRecordingInterpreter(tools.root(), log)});
  std::istringstream lines(tools.read("log"));
  for (std::string line; std::getline(lines, line);) recorded.commands.push_back(line);
  return recorded;
}
