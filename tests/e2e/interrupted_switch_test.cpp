// A switch killed at any moment loses nothing: every file holds its old or its new content.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <random>
#include <set>

#include "support/same_bytes.h"
#include "support/temporary_drive.h"

namespace {

std::string Content(const std::string& name, std::size_t size) {
  std::string content;
  while (content.size() < size)
    content += name + " line " + std::to_string(content.size()) + "\r\n";
  return content;
}

// Starts vorlset in a session and process group of its own, so that it and its vorlcmd can be
// killed together.
pid_t StartSwitch(const TemporaryDrive& drive) {
  return StartWindowsSwitchAlone(VORLSET_PATH, drive.path("CFG"),
                                 {"VORLANE_DRIVE_C=" + drive.root()});
}

// Whether a copy into the drive holds its temporary file open now: unnamed ones show as
// deleted files under the drive's folder.
bool ACopyIsUnderWay(const TemporaryDrive& drive) {
  std::error_code error;
  for (auto& process : std::filesystem::directory_iterator("/proc", error)) {
    for (auto& handle : std::filesystem::directory_iterator(process.path() / "fd", error)) {
      std::string target = std::filesystem::read_symlink(handle.path(), error).string();
      if (target.rfind(drive.root() + "/", 0) == 0 &&
          (target.find("(deleted)") != std::string::npos ||
           target.find("/.vorlcmd-") != std::string::npos))
        return true;
    }
  }
  return false;
}

}  // namespace

TEST(InterruptedSwitch, EveryFileIsOldOrNewInFull) {
  const std::size_t kSize = 256 * 1024;  // large enough that a kill lands inside a copy
  struct Watched {
    std::string path;
    std::string before;
    std::string after;  // what a finished switch leaves
  };
  std::vector<Watched> watched;
  auto add = [&](const std::string& path, const std::string& before, const std::string& after) {
    watched.push_back({path, before, after});
  };
  std::string config = Content("config", kSize), autoexec = Content("autoexec", kSize);
  add("CONFIG.SYS", config, Content("bootcfg", kSize) + "\x1a");
  add("AUTOEXEC.BAT", autoexec, Content("bootexec", kSize) + "\x1a");
  add("CONFIG.00X", "", config + "\x1a");
  add("AUTOEXEC.00X", "", autoexec + "\x1a");
  for (std::string ini : {"WIN", "SYSTEM", "PROGMAN"}) {
    std::string old = Content(ini, kSize);
    add("WINDOWS/" + ini + ".INI", old, Content(ini + " 002", kSize) + "\x1a");
    add("WINDOWS/" + ini + ".00X", "", old + "\x1a");
  }

  auto fill = [&](const TemporaryDrive& drive) {
    for (const Watched& file : watched)
      if (!file.before.empty()) drive.write(file.path, file.before);
    drive.write("WINDOWS/TAZMIR.INI", "[System]\r\nWorkingDir=C:\\CFG\r\n");
    drive.write("CFG/bootcfg.002", Content("bootcfg", kSize));
    drive.write("CFG/bootexec.002", Content("bootexec", kSize));
    for (std::string ini : {"WIN", "SYSTEM", "PROGMAN"}) {
      std::string source = ini == "WIN" ? "winini" : ini == "SYSTEM" ? "sysini" : "progini";
      drive.write("CFG/" + source + ".002", Content(ini + " 002", kSize));
    }
  };
  // Kills spread over a whole switch on the build at hand (a sanitizer's is slower).
  long switchMicroseconds = 0;
  {
    TemporaryDrive drive;
    fill(drive);
    auto start = std::chrono::steady_clock::now();
    waitpid(StartSwitch(drive), nullptr, 0);
    switchMicroseconds = static_cast<long>(std::chrono::duration_cast<std::chrono::microseconds>(
                                               std::chrono::steady_clock::now() - start)
                                               .count());
  }
  std::mt19937 random(20261221);
  std::uniform_int_distribution<long> delayMicroseconds(0, std::max(60000L, switchMicroseconds));
  int interruptedCopies = 0;
  for (int round = 0; round < 40; ++round) {
    TemporaryDrive drive;
    fill(drive);
    std::map<std::string, std::string> sources = drive.files();

    pid_t child = StartSwitch(drive);
    ASSERT_GT(child, 0);
    usleep(static_cast<useconds_t>(delayMicroseconds(random)));
    bool underWay = ACopyIsUnderWay(drive);
    // Every other round waits for a copy to be under way, so that some kill surely lands in one
    // however the machine's load spreads a switch's time.
    auto givenUp = std::chrono::steady_clock::now() + std::chrono::microseconds(switchMicroseconds);
    while (round % 2 && !underWay && std::chrono::steady_clock::now() < givenUp &&
           waitpid(child, nullptr, WNOHANG) == 0)
      underWay = ACopyIsUnderWay(drive);
    kill(-child, SIGKILL);
    interruptedCopies += underWay;
    waitpid(child, nullptr, 0);

    for (const auto& [path, content] : drive.files()) {
      if (path.find(".vorlcmd-") != std::string::npos) continue;  // a temporary, no DOS name
      auto file = std::find_if(watched.begin(), watched.end(),
                               [&](const Watched& w) { return w.path == path; });
      if (file == watched.end()) {
        EXPECT_TRUE(SameBytes(content, sources[path]))
            << path << " in round " << round;  // a source
        continue;
      }
      EXPECT_TRUE(content == file->before || content == file->after)
          << path << " holds " << content.size() << " bytes in round " << round;
    }
    // One clean run on the same drive removes what the killed copies left behind.
    pid_t clean = StartSwitch(drive);
    waitpid(clean, nullptr, 0);
    for (const auto& [path, content] : drive.files())
      EXPECT_EQ(path.find(".vorlcmd-"), std::string::npos) << path << " after a clean run";
  }
  RecordProperty("interruptedCopies", interruptedCopies);
  EXPECT_GT(interruptedCopies, 0) << "no kill landed inside a copy: the test showed nothing";
}
