#pragma once
// The files of a DOS machine that the tests switch between: the live start-up files, and
// numbered configurations whose contents say which they are. `Drive` is anything with
// write(path, content) const: a TemporaryDrive, or an end-to-end test's machine.

#include <cstddef>
#include <cstdio>
#include <map>
#include <string>

inline const std::string kWorkingInCfg = "[System]\r\nWorkingDir=C:\\CFG\r\n";

// 3 as "003".
inline std::string LevelCode(int n) {
  char code[16];
  std::snprintf(code, sizeof code, "%03d", n);
  return code;
}

// CONFIG.SYS, AUTOEXEC.BAT, Windows' three .INI files, and TAZMIR.INI with `tazmir`.
template <class Drive>
void WriteLiveFiles(const Drive& drive, const std::string& tazmir = kWorkingInCfg) {
  drive.write("CONFIG.SYS", "FILES=20\r\n");
  drive.write("AUTOEXEC.BAT", "@ECHO OFF\r\n");
  drive.write("WINDOWS/WIN.INI", "old win\r\n");
  drive.write("WINDOWS/SYSTEM.INI", "old system\r\n");
  drive.write("WINDOWS/PROGMAN.INI", "old progman\r\n");
  drive.write("WINDOWS/TAZMIR.INI", tazmir);
}

// Configuration `level` in CFG: "FILES=nnn", `bootexec` (else "REM set nnn") and, with
// `windows`, "win nnn", "system nnn", "progman nnn".
template <class Drive>
void WriteConfiguration(const Drive& drive, const std::string& level, bool windows = true,
                        const std::string& bootexec = "") {
  drive.write("CFG/bootcfg." + level, "FILES=" + level + "\r\n");
  drive.write("CFG/bootexec." + level, bootexec.empty() ? "REM set " + level + "\r\n" : bootexec);
  if (!windows) return;
  drive.write("CFG/winini." + level, "win " + level + "\r\n");
  drive.write("CFG/sysini." + level, "system " + level + "\r\n");
  drive.write("CFG/progini." + level, "progman " + level + "\r\n");
}

// Configurations 001 to 010.
template <class Drive>
void WriteTenConfigurations(const Drive& drive, bool windows = true) {
  for (int n = 1; n <= 10; ++n) WriteConfiguration(drive, LevelCode(n), windows);
}

// Lines that say which file they stand in and where, `size` bytes or a line more.
inline std::string SizedContent(const std::string& name, std::size_t size) {
  std::string content;
  while (content.size() < size)
    content += name + " line " + std::to_string(content.size()) + "\r\n";
  return content;
}

// A machine set up for a Windows switch to 002, its files `size` bytes or so, by path from the
// drive's root: the live files, Windows' three .INI files, TAZMIR.INI and configuration 002.
inline std::map<std::string, std::string> MachineFor002(std::size_t size) {
  std::map<std::string, std::string> files = {
      {"CONFIG.SYS", SizedContent("config", size)},
      {"AUTOEXEC.BAT", SizedContent("autoexec", size)},
      {"WINDOWS/TAZMIR.INI", kWorkingInCfg},
      {"CFG/bootcfg.002", SizedContent("bootcfg", size)},
      {"CFG/bootexec.002", SizedContent("bootexec", size)},
  };
  for (std::string ini : {"WIN", "SYSTEM", "PROGMAN"}) {
    std::string source = ini == "WIN" ? "winini" : ini == "SYSTEM" ? "sysini" : "progini";
    files["WINDOWS/" + ini + ".INI"] = SizedContent(ini, size);
    files["CFG/" + source + ".002"] = SizedContent(ini + " 002", size);
  }
  return files;
}
