// Who else has a file open: other processes are seen, this run's own descendants never are;
// a descriptor is told by the file it names, not by the path it was opened by.

#include "process/file_users.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "support/temporary_drive.h"

namespace {

// A process that holds `path` open (for writing unless `mode` says otherwise) until its stdin
// pipe closes, after `before` other descriptors of its own. `orphaned`: its parent has ended, so
// that it descends from nobody here. Returns its pid (-1 when it could not open them all);
// `release` is the pipe's write end.
pid_t StartHolder(const std::string& path, bool orphaned, int& release, int before = 0,
                  int mode = O_WRONLY) {
  int ready[2], hold[2];
  if (pipe(ready) != 0 || pipe(hold) != 0) return -1;
  pid_t child = fork();
  if (child == 0) {
    close(ready[0]);
    close(hold[1]);
    if (orphaned && fork() != 0) _exit(0);  // the grandchild holds the file
    pid_t self = getpid();
    rlimit limit{};
    if (before > 0 && getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < 4096 &&
        limit.rlim_max >= 4096) {
      limit.rlim_cur = 4096;
      setrlimit(RLIMIT_NOFILE, &limit);
    }
    for (int i = 0; i < before; ++i)
      if (open("/dev/null", O_RDONLY) < 0) self = -1;
    if (open(path.c_str(), mode) < 0) self = -1;
    (void)!write(ready[1], &self, sizeof self);
    char byte;
    (void)!read(hold[0], &byte, 1);  // until the test closes its end
    _exit(0);
  }
  close(ready[1]);
  close(hold[0]);
  pid_t holder = -1;
  if (read(ready[0], &holder, sizeof holder) != sizeof holder) holder = -1;
  close(ready[0]);
  if (orphaned) waitpid(child, nullptr, 0);
  release = hold[1];
  return holder;
}

struct stat StatOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
  return info;
}

const process::FileUser* Find(const std::vector<process::FileUser>& users, pid_t pid) {
  auto found = std::find_if(users.begin(), users.end(),
                            [&](const process::FileUser& user) { return user.pid == pid; });
  return found == users.end() ? nullptr : &*found;
}

std::vector<process::FileUser> UsersOf(const struct stat& file) {
  return process::UsersOfFile(static_cast<std::uint64_t>(file.st_dev),
                              static_cast<std::uint64_t>(file.st_ino));
}

}  // namespace

TEST(FileUsers, OthersAreSeenAndTheRunsOwnDescendantsAreNot) {
  TemporaryDrive drive;
  drive.write("IMAGE.IMG", "image");
  struct stat info = StatOf(drive.path("IMAGE.IMG"));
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
    const std::vector<process::FileUser> users = UsersOf(info);
    const process::FileUser* found = Find(users, holder);
    EXPECT_EQ(found != nullptr, c.seen);
    EXPECT_TRUE(!found || found->writing);
    close(release);
    if (!c.orphaned) waitpid(holder, nullptr, 0);
  }
}

// Opened by another name (a hard link), or after so many descriptors that their folder takes
// more than one listing: the same file all the same.
TEST(FileUsers, AUserIsSeenByItsFileWhateverItsPathOrDescriptor) {
  TemporaryDrive drive;
  drive.write("IMAGE.IMG", "image");
  ASSERT_EQ(link(drive.path("IMAGE.IMG").c_str(), drive.path("OTHER.NAME").c_str()), 0);
  struct stat image = StatOf(drive.path("IMAGE.IMG"));
  struct Case {
    const char* name;
    const char* path;
    int before;
  };
  for (const Case& c : {Case{"by another name", "OTHER.NAME", 0},
                        Case{"past 2,000 other descriptors", "IMAGE.IMG", 2000}}) {
    SCOPED_TRACE(c.name);
    int release = -1;
    pid_t holder = StartHolder(drive.path(c.path), true, release, c.before);
    ASSERT_GT(holder, 0);
    const process::FileUser* found = Find(UsersOf(image), holder);
    close(release);
    ASSERT_NE(found, nullptr);
  }
}

// A file that was removed, or replaced by another under its name, is still open where it was
// opened: that process uses the old file, not the new one.
TEST(FileUsers, AReplacedImageIsTheOldFilesUsersNotTheNewOnes) {
  TemporaryDrive drive;
  drive.write("IMAGE.IMG", "old");
  struct stat old = StatOf(drive.path("IMAGE.IMG"));
  int release = -1;
  pid_t holder = StartHolder(drive.path("IMAGE.IMG"), true, release);
  ASSERT_GT(holder, 0);
  drive.write("NEW.IMG", "new");
  ASSERT_EQ(std::rename(drive.path("NEW.IMG").c_str(), drive.path("IMAGE.IMG").c_str()), 0);
  struct stat now = StatOf(drive.path("IMAGE.IMG"));
  const std::vector<process::FileUser> ofOld = UsersOf(old), ofNew = UsersOf(now);
  close(release);
  const process::FileUser* found = Find(ofOld, holder);
  ASSERT_NE(found, nullptr);
  EXPECT_TRUE(found->writing);
  EXPECT_EQ(Find(ofNew, holder), nullptr);
}

// The kernel tells that nobody has the file open, this process included. Whoever else has it
// open, for reading or writing, it does not vouch for: that one is looked for and found.
TEST(FileUsers, AFileOpenNowhereIsToldWithoutALookAndAnyOtherOpenIsLookedFor) {
  TemporaryDrive drive;
  drive.write("IMAGE.IMG", "image");
  const std::string path = drive.path("IMAGE.IMG");
  struct stat info = StatOf(path);
  const auto device = static_cast<std::uint64_t>(info.st_dev);
  const auto inode = static_cast<std::uint64_t>(info.st_ino);
  EXPECT_TRUE(process::OpenNowhere(path, device, inode));
  EXPECT_FALSE(process::OpenNowhere(path, device, inode + 1)) << "another file under the name";
  struct Case {
    const char* name;
    int mode;
  };
  for (const Case& c : {Case{"another reading", O_RDONLY}, Case{"another writing", O_WRONLY}}) {
    SCOPED_TRACE(c.name);
    int release = -1;
    pid_t holder = StartHolder(path, true, release, 0, c.mode);
    ASSERT_GT(holder, 0);
    const bool nowhere = process::OpenNowhere(path, device, inode);
    const std::vector<process::FileUser> users = UsersOf(info);
    close(release);
    EXPECT_FALSE(nowhere);
    const process::FileUser* found = Find(users, holder);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->writing, c.mode != O_RDONLY);
  }
  int own = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(own, 0);
  EXPECT_FALSE(process::OpenNowhere(path, device, inode)) << "this process's own descriptor";
  close(own);
}

// The lease is taken on a descriptor opened for reading only: a kernel that keeps no count of
// readers then refuses it, where one opened for writing would be granted past a reader.
TEST(FileUsers, TheLeaseIsTakenOnADescriptorThatOnlyReads) {
  TemporaryDrive drive;
  drive.write("IMAGE.IMG", "image");
  const std::string path = drive.path("IMAGE.IMG");
  struct stat info = StatOf(path);
  int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  ASSERT_GE(watch, 0);
  ASSERT_GE(inotify_add_watch(watch, path.c_str(), IN_CLOSE_WRITE | IN_CLOSE_NOWRITE), 0);
  EXPECT_TRUE(process::OpenNowhere(path, static_cast<std::uint64_t>(info.st_dev),
                                   static_cast<std::uint64_t>(info.st_ino)));
  alignas(inotify_event) char events[4096];
  ssize_t got = read(watch, events, sizeof events);
  close(watch);
  ASSERT_GT(got, 0) << "the probe closed no descriptor of the file";
  for (ssize_t at = 0; at < got;) {
    const auto* event = reinterpret_cast<const inotify_event*>(events + at);
    EXPECT_EQ(event->mask & IN_CLOSE_WRITE, 0u) << "a descriptor that could write";
    at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
  }
}
