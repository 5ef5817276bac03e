// Who else has a file open: other processes are seen, this run's own descendants never are.

#include "process/file_users.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include "support/temporary_drive.h"

namespace {

// A process that holds `path` open for writing until its stdin pipe closes. `orphaned`: its
// parent has ended, so that it descends from nobody here. Returns its pid; `release` is the
// pipe's write end.
pid_t StartHolder(const std::string& path, bool orphaned, int& release) {
  int ready[2], hold[2];
  if (pipe(ready) != 0 || pipe(hold) != 0) return -1;
  pid_t child = fork();
  if (child == 0) {
    close(ready[0]);
    close(hold[1]);
    if (orphaned && fork() != 0) _exit(0);  // the grandchild holds the file
    int file = open(path.c_str(), O_WRONLY);
    pid_t self = getpid();
    (void)!write(ready[1], &self, sizeof self);
    char byte;
    (void)!read(hold[0], &byte, 1);  // until the test closes its end
    close(file);
    _exit(0);
  }
  close(ready[1]);
  close(hold[0]);
  pid_t holder = -1;
  if (read(ready[0], &holder, sizeof holder) != sizeof holder) holder = -1;
  close(ready[0]);
  if (orphaned) waitpid(child, nullptr, 0);
  release = hold[1];
  return orphaned ? holder : child;
}

}  // namespace

TEST(FileUsers, OthersAreSeenAndTheRunsOwnDescendantsAreNot) {
  TemporaryDrive drive;
  drive.write("IMAGE.IMG", "image");
  struct stat info {};
  ASSERT_EQ(stat(drive.path("IMAGE.IMG").c_str(), &info), 0);
  struct Case {
    const char* name;
    bool orphaned;
    bool seen;
  };
  for (const Case& c : {Case{"a child of this process", false, false},
                        Case{"a process of no one here", true, true}}) {
    SCOPED_TRACE(c.name);
    int release = -1;
    pid_t holder = StartHolder(drive.path("IMAGE.IMG"), c.orphaned, release);
    ASSERT_GT(holder, 0);
    std::vector<process::FileUser> users = process::UsersOfFile(
        static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino));
    auto found = std::find_if(users.begin(), users.end(),
                              [&](const process::FileUser& user) { return user.pid == holder; });
    EXPECT_EQ(found != users.end(), c.seen);
    EXPECT_TRUE(found == users.end() || found->writing);
    close(release);
    if (!c.orphaned) waitpid(holder, nullptr, 0);
  }
}
