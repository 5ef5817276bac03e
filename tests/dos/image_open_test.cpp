// Another run's write lease on the image, up for the few microseconds its look for other users
// takes, is waited out by our own opens of the image.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <thread>

#include "dos/fat_image_fixture.h"
#include "dos/image_file.h"

TEST(ImageOpen, AnotherHoldersLeaseIsWaitedOut) {
  const int breakSignal = SIGRTMIN + 3;
  sigset_t awaited, before;
  sigemptyset(&awaited);
  sigaddset(&awaited, breakSignal);
  // Blocked here and so in the opener's thread: the lease's break is taken by sigtimedwait.
  ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &awaited, &before), 0);
  FatImage whole(ImageKind{"Fat16", 16, 0, 8192, false, 1});
  FatImage readOnly(ImageKind{"Fat16 read-only", 16, 0, 8192, false, 1});
  ASSERT_EQ(chmod(readOnly.path().c_str(), 0444), 0);
  FatImage partitioned(ImageKind{"Fat16 in a partition", 16, 1, 8192, false, 1});
  struct Case {
    const char* name;
    std::string path;
    std::function<bool()> open;
  };
  const Case cases[] = {
      {"the image's drive, writable", whole.path(),
       [&] {
         auto opened = dos::ImageFile::Open(whole.path()).value;
         return opened && opened->writable();
       }},
      {"a read-only image's drive", readOnly.path(),
       [&] { return !!dos::ImageFile::Open(readOnly.path()).value; }},
      {"its partitions", partitioned.path(),
       [&] { return !dos::FatPartitionsOf(partitioned.path()).empty(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int lease = open(c.path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(lease, 0);
    ASSERT_EQ(fcntl(lease, F_SETSIG, breakSignal), 0);
    ASSERT_EQ(fcntl(lease, F_SETLEASE, F_WRLCK), 0);
    bool opened = false;
    std::thread opener([&] { opened = c.open(); });
    // Sent when an open meets the lease: until then the opener has not tried.
    siginfo_t info{};
    timespec patience{60, 0};
    int got = sigtimedwait(&awaited, &info, &patience);
    EXPECT_EQ(fcntl(lease, F_SETLEASE, F_UNLCK), 0);
    opener.join();
    close(lease);
    EXPECT_EQ(got, breakSignal) << "no open met the lease";
    EXPECT_EQ(info.si_fd, lease);
    EXPECT_TRUE(opened) << "the open gave up while the lease was up";
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
}
