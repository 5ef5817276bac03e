// A child's output on the screen: all of it, also what it writes just before it ends.

#include "process/child_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "support/temporary_drive.h"

namespace {

// Shows into a string. Once the child has said its pid, the next refresh (the top of the
// wait's loop) lets it write its last line and waits until it has ended: the wait then sees
// the end before it has read that line.
class EndingBeforeReadConsole : public process::ChildConsole {
 public:
  explicit EndingBeforeReadConsole(std::string go) : go_(std::move(go)) {}
  bool showsOutput() const override { return true; }
  void show(std::string_view bytes) override { shown += bytes; }
  void refresh() override {
    std::size_t line = shown.find('\n');
    if (released_ || line == std::string::npos) return;
    released_ = true;
    pid_t child = static_cast<pid_t>(std::stol(shown.substr(0, line)));
    int go = open(go_.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(go, 0);
    ASSERT_EQ(write(go, "\n", 1), 1);
    close(go);
    siginfo_t info{};
    ASSERT_EQ(waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT), 0);
  }
  void lend() override {}
  void takeBack() override {}
  std::string shown;

 private:
  std::string go_;
  bool released_ = false;
};

}  // namespace

TEST(ChildOutput, WhatTheChildWritesJustBeforeItEndsIsShown) {
  TemporaryDrive folder;
  std::string go = folder.path("go");
  ASSERT_EQ(mkfifo(go.c_str(), 0600), 0);
  EndingBeforeReadConsole console(go);
  process::ChildOutcome outcome = process::RunChild(
      "/bin/sh", {"sh", "-c", "echo $$; read line < '" + go + "'; printf 'last words'"}, console);
  ASSERT_TRUE(outcome.succeeded()) << outcome.ending();
  std::size_t line = console.shown.find('\n');
  ASSERT_NE(line, std::string::npos) << console.shown;
  EXPECT_EQ(console.shown.substr(line + 1), "last words");
}
