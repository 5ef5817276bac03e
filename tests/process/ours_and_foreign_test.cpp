// Telling the processes that have an image open: ours (which honour the holds), another
// program's, and one that is ending; and the locks on it as the kernel lists them.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <vector>

#include "process/file_users.h"
#include "support/temporary_drive.h"

namespace {

// A process table of the test's own making: by default each process has the image open for
// writing as its descriptor 3.
class FakeProcesses {
 public:
  explicit FakeProcesses(const std::string& image) : image_(image) {}
  struct Descriptor {
    int number;
    std::string target;  // what its link names
    const char* flags;   // as its fdinfo gives them, octal
  };
  // `exe`: the program it runs; "" for none that can be read (a process that is ending).
  void add(int pid, const std::string& name, const std::string& exe) {
    add(pid, name, exe, {{3, image_, "0100002"}});
  }
  void add(int pid, const std::string& name, const std::string& exe,
           const std::vector<Descriptor>& descriptors) {
    std::string base = root_.path("proc/" + std::to_string(pid));
    std::filesystem::create_directories(base + "/fd");
    std::filesystem::create_directories(base + "/fdinfo");
    for (const Descriptor& d : descriptors) {
      std::string number = std::to_string(d.number);
      std::filesystem::create_symlink(d.target, base + "/fd/" + number);
      std::ofstream(base + "/fdinfo/" + number)
          << "pos:\t0\nflags:\t" << d.flags << "\nmnt_id:\t1\n";
    }
    std::ofstream(base + "/comm") << name << "\n";
    std::ofstream(base + "/stat") << pid << " (" << name << ") S 1 1 1 0\n";
    if (!exe.empty()) std::filesystem::create_symlink(exe, base + "/exe");
  }
  // A process that ended between the table's listing and the look at its descriptors.
  void addEnded(int pid) {
    std::filesystem::create_directories(root_.path("proc/" + std::to_string(pid)));
  }
  std::string proc() const { return root_.path("proc"); }

 private:
  TemporaryDrive root_;
  std::string image_;
};

}  // namespace

TEST(FileUsers, OursForeignAndEndingAreToldApart) {
  TemporaryDrive drive;
  drive.write("disk.img", "image");
  struct stat image {};
  ASSERT_EQ(stat(drive.path("disk.img").c_str(), &image), 0);
  FakeProcesses table(drive.path("disk.img"));
  std::string self = std::filesystem::read_symlink("/proc/self/exe");
  // Never this process's own pid, which the look passes over.
  const int ours = static_cast<int>(getpid()) + 1, ending = ours + 1, other = ours + 2;
  table.add(ours, "vorlset", self);      // a run of ours
  table.add(ending, "vorlset", "");      // ending: its program is gone, its descriptors not yet
  table.add(other, "mcopy", "/bin/sh");  // another program
  std::map<int, process::FileUser> seen;
  for (const process::FileUser& user :
       process::UsersOfFile(image.st_dev, image.st_ino, table.proc()))
    seen[user.pid] = user;
  ASSERT_EQ(seen.size(), 3u);
  struct Expected {
    int pid;
    bool ours, ending;
  };
  for (const Expected& e : {Expected{ours, true, false}, Expected{ending, false, true},
                            Expected{other, false, false}}) {
    SCOPED_TRACE(e.pid);
    EXPECT_TRUE(seen[e.pid].writing);
    EXPECT_EQ(seen[e.pid].oneOfOurs, e.ours);
    EXPECT_EQ(seen[e.pid].ending, e.ending);
  }
  EXPECT_EQ(seen[other].name, "mcopy");
}

TEST(FileUsers, LocksAreReadFromTheKernelsTable) {
  const std::uint64_t device = makedev(0xfe, 0x01), inode = 4242;
  const std::string table =
      "1: FLOCK  ADVISORY  WRITE 300 fe:01:4242 0 EOF\n"
      "1: -> FLOCK  ADVISORY  WRITE 301 fe:01:4242 0 EOF\n"  // waits: holds nothing
      "2: POSIX  ADVISORY  READ 302 fe:01:4242 100 100\n"
      "3: OFDLCK ADVISORY  WRITE -1 fe:01:4242 0 EOF\n"
      "4: POSIX  ADVISORY  WRITE 303 fe:01:4243 0 EOF\n"   // another file
      "5: POSIX  ADVISORY  WRITE 304 fe:02:4242 0 EOF\n"   // another device
      "6: POSIX  ADVISORY  WRITE 305 fe:01:42420 0 EOF\n"  // an inode it begins
      "7: POSIX  ADVISORY  WRITE 306\n"                    // cut short
      "\n"
      "8:\tPOSIX\tADVISORY\tREAD\t307\tfe:01:4242\t0\tEOF";  // tabs, and no newline at the end
  std::vector<process::FileLock> locks = process::LocksInTable(table, device, inode);
  ASSERT_EQ(locks.size(), 4u);
  EXPECT_TRUE(locks[0].flock && locks[0].writing && locks[0].pid == 300);
  EXPECT_TRUE(!locks[1].flock && !locks[1].writing && locks[1].pid == 302);
  EXPECT_TRUE(!locks[2].flock && locks[2].writing && locks[2].pid == 0);
  EXPECT_TRUE(!locks[3].flock && !locks[3].writing && locks[3].pid == 307);
}

// The kernel gives a device's numbers as two hex digits at least, more where they are larger.
TEST(FileUsers, LocksOnADeviceWithLargeNumbersAreFound) {
  const std::string table =
      "1: POSIX  ADVISORY  WRITE 400 103:1ff:77 0 EOF\n"
      "2: POSIX  ADVISORY  WRITE 401 03:ff:77 0 EOF\n"  // the same numbers cut to two digits
      "3: POSIX  ADVISORY  READ 402 08:05:77 0 EOF\n";
  struct Case {
    std::uint64_t device;
    int pid;
  };
  for (const Case& c : {Case{makedev(0x103, 0x1ff), 400}, Case{makedev(0x08, 0x05), 402}}) {
    SCOPED_TRACE(c.pid);
    std::vector<process::FileLock> locks = process::LocksInTable(table, c.device, 77);
    ASSERT_EQ(locks.size(), 1u);
    EXPECT_EQ(locks[0].pid, c.pid);
  }
}

// Each descriptor is told by the file it names: the image by another name or through a linked
// folder is the image, whatever the descriptors around it; one closed while it is looked at
// (its link names nothing) hides nothing after it, nor does a process that ended meanwhile.
TEST(FileUsers, EveryProcessWithTheImageOpenIsSeenByItsFile) {
  TemporaryDrive drive;
  drive.write("disk.img", "image");
  drive.write("other.txt", "another file");
  ASSERT_EQ(link(drive.path("disk.img").c_str(), drive.path("hard.lnk").c_str()), 0);
  std::filesystem::create_directory_symlink(drive.root(), drive.path("through"));
  struct stat image {};
  ASSERT_EQ(stat(drive.path("disk.img").c_str(), &image), 0);
  FakeProcesses table(drive.path("disk.img"));
  const std::string gone = drive.path("closed-meanwhile");
  const int first = static_cast<int>(getpid()) + 1;
  struct Case {
    const char* name;
    std::vector<FakeProcesses::Descriptor> descriptors;
    bool seen, writing;
  };
  const std::vector<Case> cases = {
      {"by a hard link", {{3, drive.path("hard.lnk"), "0100002"}}, true, true},
      {"through a linked folder", {{5, drive.path("through/disk.img"), "0100000"}}, true, false},
      {"after a descriptor closed meanwhile",
       {{3, gone, "0100002"}, {4, gone, "0100002"}, {7, drive.path("disk.img"), "0100001"}},
       true,
       true},
      {"only read, among others",
       {{0, "/dev/null", "0100002"},
        {3, drive.path("other.txt"), "0100002"},
        {9, drive.path("disk.img"), "0100000"}},
       true,
       false},
      {"another file only", {{3, drive.path("other.txt"), "0100002"}}, false, false},
  };
  table.addEnded(first + static_cast<int>(cases.size()));
  for (std::size_t i = 0; i < cases.size(); ++i)
    table.add(first + static_cast<int>(i), "mcopy", "/bin/sh", cases[i].descriptors);
  std::map<int, process::FileUser> seen;
  for (const process::FileUser& user :
       process::UsersOfFile(image.st_dev, image.st_ino, table.proc()))
    seen[user.pid] = user;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    const int pid = first + static_cast<int>(i);
    ASSERT_EQ(seen.count(pid), cases[i].seen ? 1u : 0u);
    if (cases[i].seen) {
      EXPECT_EQ(seen[pid].writing, cases[i].writing);
    }
  }
}
