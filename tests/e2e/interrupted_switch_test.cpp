// A switch killed at any moment loses nothing: every file holds its old or its new content.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <random>

#include "support/configuration_files.h"
#include "support/copy_pause.h"
#include "support/same_bytes.h"
#include "support/temporary_drive.h"

namespace {

// Starts vorlset in a session and process group of its own, so that it and its vorlcmd can be
// killed together.
// Its copies wait at `pause`, when given.
pid_t StartSwitch(const TemporaryDrive& drive,
                  std::optional<std::reference_wrapper<CopyPause>> pause) {
  std::vector<std::string> environment = {"VORLANE_DRIVE_C=" + drive.root()};
  if (pause) environment.push_back(pause->get().environmentEntry());
  return StartWindowsSwitchAlone(VORLSET_PATH, drive.path("CFG"), environment);
}

}  // namespace

TEST(InterruptedSwitch, EveryFileIsOldOrNewInFull) {
  const std::size_t kSize = 256 * 1024;  // more than one block
  struct Watched {
    std::string path;
    std::string before;
    std::string after;  // what a finished switch leaves
  };
  std::vector<Watched> watched;
  auto add = [&](const std::string& path, const std::string& before, const std::string& after) {
    watched.push_back({path, before, after});
  };
  std::string config = SizedContent("config", kSize), autoexec = SizedContent("autoexec", kSize);
  add("CONFIG.SYS", config, SizedContent("bootcfg", kSize) + "\x1a");
  add("AUTOEXEC.BAT", autoexec, SizedContent("bootexec", kSize) + "\x1a");
  add("CONFIG.00X", "", config + "\x1a");
  add("AUTOEXEC.00X", "", autoexec + "\x1a");
  for (std::string ini : {"WIN", "SYSTEM", "PROGMAN"}) {
    std::string old = SizedContent(ini, kSize);
    add("WINDOWS/" + ini + ".INI", old, SizedContent(ini + " 002", kSize) + "\x1a");
    add("WINDOWS/" + ini + ".00X", "", old + "\x1a");
  }

  auto fill = [&](const TemporaryDrive& drive) {
    for (const auto& [path, content] : MachineFor002(kSize)) drive.write(path, content);
  };
  // How many copies a whole switch makes: every one of them waits until it is let go.
  CopyPause pause;
  int copies = 0;
  {
    TemporaryDrive drive;
    fill(drive);
    pid_t child = StartSwitch(drive, pause);
    for (; pause.next(child); ++copies) pause.release();
    waitpid(child, nullptr, 0);
  }
  ASSERT_GE(copies, 2) << "the switch made no copies that wait";
  // Each round kills the run at a copy chosen at random, either while it waits (its temporary
  // whole, the destination not yet replaced) or just after it was let go (inside its replacing
  // or after it).
  std::mt19937 random(20261221);
  std::uniform_int_distribution<int> killedAt(1, copies);
  int killsInsideACopy = 0, killsAmongTheCopies = 0;
  for (int round = 0; round < 2 * copies; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    TemporaryDrive drive;
    fill(drive);
    std::map<std::string, std::string> sources = drive.files();

    pid_t child = StartSwitch(drive, pause);
    ASSERT_GT(child, 0);
    // Every copy in turn the first time round, at random after that.
    int at = round < copies ? round + 1 : killedAt(random);
    bool whileWaiting = round < copies || random() % 2;
    for (int copy = 1; copy < at; ++copy) {
      ASSERT_TRUE(pause.next(child)) << "copy " << copy;
      pause.release();
    }
    ASSERT_TRUE(pause.next(child)) << "copy " << at;
    if (!whileWaiting) pause.release();
    kill(-child, SIGKILL);
    waitpid(child, nullptr, 0);
    killsInsideACopy += whileWaiting;
    killsAmongTheCopies += whileWaiting && at > 1;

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
    std::map<std::string, std::string> now = drive.files();
    for (const Watched& file : watched)
      EXPECT_TRUE(file.before.empty() || now.count(file.path)) << file.path << " is gone";
    // One clean run on the same drive removes what the killed copies left behind.
    pid_t clean = StartSwitch(drive, std::nullopt);
    waitpid(clean, nullptr, 0);
    for (const auto& [path, content] : drive.files())
      EXPECT_EQ(path.find(".vorlcmd-"), std::string::npos) << path << " after a clean run";
  }
  RecordProperty("killsInsideACopy", killsInsideACopy);
  EXPECT_GT(killsInsideACopy, 0);
  EXPECT_GT(killsAmongTheCopies, 0);
}
