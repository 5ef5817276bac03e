#pragma once
// A DOS machine's drive C: for end-to-end runs of vorlset, a folder or a disk image, and what
// the tests of the history read from vorlset's output.

#include <cstdio>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "dos/fat_image_fixture.h"
#include "support/configuration_files.h"
#include "support/temporary_drive.h"

inline const std::string kZ = "\x1a";
inline const std::vector<std::string> kLiveAndBackups = {"CONFIG.SYS", "AUTOEXEC.BAT", "CONFIG.00X",
                                                         "AUTOEXEC.00X"};

// A DOS machine's drive C:, a folder or a disk image, whose files the tests read and write.
class Machine {
 public:
  virtual ~Machine() = default;
  virtual std::optional<std::string> read(const std::string& path) const = 0;
  virtual void write(const std::string& path, const std::string& content) const = 0;
  virtual void remove(const std::string& path) const = 0;
  // Runs vorlset in `folder` of the drive ("" for its root) with the history `history`.
  virtual RunResult run(const std::string& folder, const std::vector<std::string>& arguments,
                        const std::string& history) const = 0;
  virtual std::string checkProblems() const { return ""; }

  using State = std::map<std::string, std::optional<std::string>>;
  State state() const {
    State now;
    for (const std::string& name : kLiveAndBackups) now[name] = read(name);
    return now;
  }
};

class FolderMachine : public Machine {
 public:
  std::optional<std::string> read(const std::string& path) const override {
    if (!drive_.exists(path)) return std::nullopt;
    return drive_.read(path);
  }
  void write(const std::string& path, const std::string& content) const override {
    drive_.write(path, content);
  }
  void remove(const std::string& path) const override { std::remove(drive_.path(path).c_str()); }
  RunResult run(const std::string& folder, const std::vector<std::string>& arguments,
                const std::string& history) const override {
    return RunProgramIn(folder.empty() ? drive_.root() : drive_.path(folder), drive_.root(),
                        VORLSET_PATH, arguments, {"VORLANE_HISTORY=" + history});
  }

 private:
  TemporaryDrive drive_;
};

class ImageMachine : public Machine {
 public:
  ImageMachine() : image_(ImageKind{"Fat16", 16, 1, 16 * 1024, false, 1}) {}
  std::optional<std::string> read(const std::string& path) const override {
    std::string bytes = image_.type(path);
    if (bytes.rfind("(mtype failed", 0) == 0) return std::nullopt;
    return bytes;
  }
  void write(const std::string& path, const std::string& content) const override {
    image_.put(path, content);
  }
  void remove(const std::string& path) const override { image_.erase(path); }
  RunResult run(const std::string& folder, const std::vector<std::string>& arguments,
                const std::string& history) const override {
    return RunProgramIn(image_.folder(), image_.driveValue(), VORLSET_PATH, arguments,
                        {"VORLANE_CURRENT=C:\\" + folder, "VORLANE_HISTORY=" + history});
  }
  std::string checkProblems() const override { return image_.fsckProblems(); }

 private:
  FatImage image_;
};

// Configurations 003 and 005, without Windows' files.
template <class Drive>
void WriteConfigurations(const Drive& drive) {
  for (const char* level : {"003", "005"}) WriteConfiguration(drive, level, false);
}

// The numbered runs of --history's output.
inline std::vector<std::string> RunLines(const std::string& listing) {
  std::vector<std::string> runs;
  std::istringstream lines(listing);
  for (std::string line; std::getline(lines, line);)
    if (line.size() > 3 && line[2] >= '0' && line[2] <= '9') runs.push_back(line);
  return runs;
}
