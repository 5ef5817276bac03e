// A switch killed at any moment loses nothing: every file holds its old or its new content.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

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

  auto prepare = [&](TemporaryDrive& drive) {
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
  // Kills spread over a whole switch on the build at hand, the history it keeps first included.
  int longest = 60000;
  {
    TemporaryDrive timed;
    prepare(timed);
    auto start = std::chrono::steady_clock::now();
    waitpid(StartSwitch(timed), nullptr, 0);
    auto took = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - start);
    longest = std::max(longest, static_cast<int>(took.count()));
  }
  std::mt19937 random(20261221);
  std::uniform_int_distribution<int> delayMicroseconds(0, longest);
  int interruptedCopies = 0;
  for (int round = 0; round < 40; ++round) {
    TemporaryDrive drive;
    prepare(drive);
    std::map<std::string, std::string> sources = drive.files();

    pid_t child = StartSwitch(drive);
    ASSERT_GT(child, 0);
    usleep(static_cast<useconds_t>(delayMicroseconds(random)));
    kill(-child, SIGKILL);
    waitpid(child, nullptr, 0);

    for (const auto& [path, content] : drive.files()) {
      if (path.find(".vorlcmd-") != std::string::npos) {
        ++interruptedCopies;  // a copy cut short: its temporary file, never a DOS name
        continue;
      }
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
