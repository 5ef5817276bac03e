// VHD files that grow: a child's parent found by its locators and checked against it, damage
// in the VHD's own structures refused, and zeros that need no block. What the tests write is
// read back through qemu-img and libvhdi (tests/dos/vhd_tool.py).

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "dos/fat_image_fixture.h"
#include "dos/image_drive.h"
#include "dos/image_file.h"
#include "support/drive_content.h"

using dos::ImageDrive;

namespace {

std::string HostFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

// A dynamic VHD made by qemu-img holding CONFIG.SYS, as the parent of children made here.
struct Family {
  Family() : base({"Fat16", 16, 1, 8 * 1024, false, 1, Vhd::Dynamic}) {
    base.put("CONFIG.SYS", "from the parent\r\n");
  }
  ToolResult makeChild(const std::string& child, const std::string& locators,
                       bool staleTime = false) const {
    std::vector<std::string> arguments = {"child", base.path(), child, locators};
    if (staleTime) arguments.push_back("--stale-time");
    return RunVhdTool(base.folder(), arguments);
  }
  FatImage base;
};

}  // namespace

// Each kind of locator finds the parent, relative ones from the child's folder; without any
// the parent's name beside the child does. The parent is only read, even where it may not be
// written.
TEST(VhdImage, ChildFindsItsParentByEachLocator) {
  struct Case {
    const char* name;
    const char* locators;
    const char* childFolder;  // below the parent's folder
  };
  for (const Case& c : {
           Case{"relative", "W2ru", "elsewhere"},
           Case{"absolute", "W2ku", "elsewhere"},
           Case{"relative first, then absolute", "W2ru,W2ku", "elsewhere"},
           Case{"file URL", "MacX", "elsewhere"},
           Case{"by name beside the child", "none", ""},
       }) {
    SCOPED_TRACE(c.name);
    Family family;
    std::string folder = family.base.folder() + "/" + c.childFolder;
    std::filesystem::create_directories(folder);
    std::string child = folder + "/child.vhd";
    ToolResult made = family.makeChild(child, c.locators);
    ASSERT_EQ(made.status, 0) << made.output;
    chmod(family.base.path().c_str(), 0444);
    std::string parent = HostFile(family.base.path());
    {
      auto [code, drive, problem] = ImageDrive::Open(child);
      ASSERT_TRUE(drive) << problem;
      EXPECT_EQ(Content(*drive, {"CONFIG.SYS"}), "from the parent\r\n");
      dos::BeginResult begun = drive->beginReplace({"CONFIG.SYS"});
      ASSERT_TRUE(begun.value) << begun.problem;
      std::string text = "from the child\r\n";
      ASSERT_EQ(
          begun.value->write(reinterpret_cast<const unsigned char*>(text.data()), text.size()),
          dos::ReplaceOutcome::Done);
      dos::ReplaceResult committed = begun.value->commit(true);
      ASSERT_EQ(committed.code, dos::ReplaceOutcome::Done) << committed.problem;
    }
    dos::Opened<ImageDrive> again = ImageDrive::Open(child);
    ASSERT_TRUE(again.value) << again.problem;
    EXPECT_EQ(Content(*again.value, {"CONFIG.SYS"}), "from the child\r\n");
    EXPECT_TRUE(HostFile(family.base.path()) == parent);
    EXPECT_EQ(family.base.type("CONFIG.SYS"), "from the parent\r\n");
    // libvhdi reads the child's change over the parent.
    ToolResult read =
        RunVhdTool(family.base.folder(),
                   {"read", child, family.base.folder() + "/read.raw", family.base.path()});
    ASSERT_EQ(read.status, 0) << read.output;
    EXPECT_NE(HostFile(family.base.folder() + "/read.raw").find("from the child\r\n"),
              std::string::npos);
  }
}

// A parent that is not the one the child was made from, or none, is refused with a line
// naming both files; nothing is written to either.
TEST(VhdImage, ParentThatDoesNotMatchIsRefusedNamingBoth) {
  struct Case {
    const char* name;
    bool staleTime;
    bool replaceParent;  // by another VHD of the same name
    bool removeParent;
    const char* says;
  };
  for (const Case& c : {
           Case{"another time stamp", true, false, false, "another time stamp"},
           Case{"another unique id", false, true, false, "another unique id"},
           Case{"no parent", false, false, true, "parent can't be found"},
       }) {
    SCOPED_TRACE(c.name);
    Family family;
    std::string child = family.base.folder() + "/child.vhd";
    ASSERT_EQ(family.makeChild(child, "W2ru,W2ku", c.staleTime).status, 0);
    if (c.replaceParent) {
      ToolResult made =
          RunTool(family.base.folder(), {"qemu-img", "create", "-q", "-f", "vpc", "-o",
                                         "subformat=dynamic", family.base.path(), "8M"});
      ASSERT_EQ(made.status, 0) << made.output;
    }
    if (c.removeParent) std::filesystem::remove(family.base.path());
    std::string before = HostFile(child), parent = HostFile(family.base.path());
    auto [code, drive, problem] = ImageDrive::Open(child);
    EXPECT_FALSE(drive);
    EXPECT_NE(problem.find(c.says), std::string::npos) << problem;
    EXPECT_EQ(problem.rfind(child, 0), 0u) << problem;
    EXPECT_NE(problem.find(family.base.path()), std::string::npos) << problem;
    EXPECT_TRUE(HostFile(child) == before);
    EXPECT_TRUE(HostFile(family.base.path()) == parent);
  }
}

// Another run's look for other users of the parent (a write lease, let go as soon as an open
// breaks it) holds the parent's open off only for that moment: the child still opens.
TEST(VhdImage, ParentUnderAnotherRunsLookIsWaitedFor) {
  Family family;
  std::string child = family.base.folder() + "/child.vhd";
  ASSERT_EQ(family.makeChild(child, "W2ru").status, 0);
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t looker = fork();
  ASSERT_GE(looker, 0);
  if (looker == 0) {
    sigset_t broken;
    sigemptyset(&broken);
    sigaddset(&broken, SIGUSR1);
    sigprocmask(SIG_BLOCK, &broken, nullptr);
    int handle = open(family.base.path().c_str(), O_RDONLY);
    if (handle < 0 || fcntl(handle, F_SETSIG, SIGUSR1) != 0 ||
        fcntl(handle, F_SETLEASE, F_WRLCK) != 0)
      _exit(1);
    char up = 1;
    if (write(ready[1], &up, 1) != 1) _exit(1);
    int signal = 0;
    sigwait(&broken, &signal);
    fcntl(handle, F_SETLEASE, F_UNLCK);
    _exit(0);
  }
  close(ready[1]);
  char up = 0;
  ASSERT_EQ(read(ready[0], &up, 1), 1) << "the lease was not taken";
  close(ready[0]);
  auto [code, drive, problem] = ImageDrive::Open(child);
  kill(looker, SIGUSR1);  // an open that never came lets it go too
  int status = -1;
  ASSERT_EQ(waitpid(looker, &status, 0), looker);
  EXPECT_EQ(status, 0);
  ASSERT_TRUE(drive) << problem;
  EXPECT_EQ(Content(*drive, {"CONFIG.SYS"}), "from the parent\r\n");
}

// Damage in the VHD's own structures is refused before anything is read through them.
TEST(VhdImage, BrokenFooterHeaderOrTableIsDamage) {
  struct Case {
    const char* name;
    std::function<void(std::string&)> damage;
    const char* says;
  };
  auto flip = [](std::size_t at) {
    return [at](std::string& bytes) { bytes[at] = static_cast<char>(bytes[at] ^ 0x40); };
  };
  auto fromEnd = [](std::size_t back) {
    return [back](std::string& bytes) {
      std::size_t at = bytes.size() - back;
      bytes[at] = static_cast<char>(bytes[at] ^ 0x40);
    };
  };
  for (const Case& c : {
           Case{"footer's checksum", fromEnd(512 - 100), "checksum of its footer"},
           Case{"footer's copy", flip(100), "copy of its footer"},
           Case{"dynamic header's checksum", flip(512 + 800), "checksum of its dynamic header"},
           Case{"table entry past the end",
                [](std::string& bytes) { bytes.replace(1536, 4, "\x00\x7f\x00\x00", 4); },
                "points past its end"},
       }) {
    SCOPED_TRACE(c.name);
    FatImage image({"Fat16", 16, 0, 8 * 1024, false, 1, Vhd::Dynamic});
    image.put("CONFIG.SYS", "old");
    std::string bytes = image.bytes();
    ASSERT_EQ(bytes.substr(512, 8), "cxsparse");
    ASSERT_EQ(bytes.substr(1536, 4), std::string("\0\0\0\x04", 4));  // block 0 at sector 4
    c.damage(bytes);
    image.setBytes(bytes);
    auto [code, drive, problem] = ImageDrive::Open(image.driveValue());
    EXPECT_FALSE(drive);
    EXPECT_NE(problem.find("is a damaged VHD image"), std::string::npos) << problem;
    EXPECT_NE(problem.find(c.says), std::string::npos) << problem;
    EXPECT_TRUE(image.bytes() == bytes);
  }
}

// Zeros into a block the file does not hold need no block; anything else takes one at the
// end, and the file stays a VHD that qemu-img and libvhdi read. A child holds zeros written
// over its parent's bytes.
TEST(VhdImage, ZerosIntoAnEmptyBlockTakeNoSpace) {
  for (Vhd kind : {Vhd::Dynamic, Vhd::Differencing}) {
    FatImage image({"Fat16", 16, 0, 8 * 1024, false, 1, kind});
    const std::uint64_t at = 6 * 1024 * 1024 + 1000;  // in block 3, which no file reaches
    std::size_t size = image.bytes().size();
    {
      auto [code, file, problem] = dos::ImageFile::Open(image.path());
      ASSERT_TRUE(file) << problem;
      std::string zeros(3000, '\0');
      ASSERT_TRUE(file->write(at, zeros.data(), zeros.size()));
      if (kind == Vhd::Dynamic) {
        EXPECT_EQ(image.bytes().size(), size);
      } else {
        EXPECT_GT(image.bytes().size(), size);
      }
      std::string text = "written";
      ASSERT_TRUE(file->write(at + 1, text.data(), text.size()));
      std::string back(9, 'x');
      ASSERT_TRUE(file->read(at, back.data(), back.size()));
      EXPECT_EQ(back, std::string(1, '\0') + "written" + std::string(1, '\0'));
    }
    EXPECT_GT(image.bytes().size(), size);
    EXPECT_EQ(image.vhdProblems(), "");
    EXPECT_EQ(image.diskBytes().substr(at, 9),
              std::string(1, '\0') + "written" + std::string(1, '\0'));
    EXPECT_EQ(image.fsckProblems(), "");
  }
}

// Blocks of other sizes than qemu-img's 2 MiB (a power of two from 4 KiB): a bitmap of one
// sector still, writes that span blocks, and new blocks taken one after another.
TEST(VhdImage, BlocksOfAnySize) {
  for (unsigned block : {4096u, 64u * 1024u, 512u * 1024u}) {
    SCOPED_TRACE(block);
    FatImage raw({"Fat12", 12, 0, 1440});
    raw.put("CONFIG.SYS", "old");
    std::string vhd = raw.folder() + "/disk.vhd";
    ToolResult made = RunVhdTool(raw.folder(), {"dynamic", raw.path(), vhd, std::to_string(block)});
    ASSERT_EQ(made.status, 0) << made.output;
    std::string text = Pattern(20000, 'n');
    {
      auto [code, drive, problem] = ImageDrive::Open(vhd);
      ASSERT_TRUE(drive) << problem;
      EXPECT_EQ(Content(*drive, {"CONFIG.SYS"}), "old");
      dos::BeginResult begun = drive->beginReplace({"CONFIG.SYS"});
      ASSERT_TRUE(begun.value) << begun.problem;
      ASSERT_EQ(
          begun.value->write(reinterpret_cast<const unsigned char*>(text.data()), text.size()),
          dos::ReplaceOutcome::Done);
      dos::ReplaceResult committed = begun.value->commit(true);
      ASSERT_EQ(committed.code, dos::ReplaceOutcome::Done) << committed.problem;
    }
    // Bytes across several blocks, in free clusters near the end, in one write.
    const std::uint64_t at = 1400 * 1024 + 100;
    const std::string spanning = Pattern(3 * block / 2 + 700, 's');
    {
      auto [code, file, problem] = dos::ImageFile::Open(vhd);
      ASSERT_TRUE(file) << problem;
      ASSERT_TRUE(file->write(at, spanning.data(), std::min<std::size_t>(spanning.size(), 30000)));
    }
    // qemu-img's disk, put where mtools and fsck.fat read the raw image; libvhdi's the same.
    ToolResult qemu =
        RunTool(raw.folder(), {"qemu-img", "convert", "-f", "vpc", "-O", "raw", vhd, raw.path()});
    ASSERT_EQ(qemu.status, 0) << qemu.output;
    EXPECT_TRUE(raw.type("CONFIG.SYS") == text);
    EXPECT_EQ(raw.fsckProblems(), "");
    std::size_t spanned = std::min<std::size_t>(spanning.size(), 30000);
    EXPECT_TRUE(HostFile(raw.path()).substr(at, spanned) == spanning.substr(0, spanned));
    std::string byLibvhdi = raw.folder() + "/libvhdi.raw";
    ToolResult read = RunVhdTool(raw.folder(), {"read", vhd, byLibvhdi});
    ASSERT_EQ(read.status, 0) << read.output;
    EXPECT_TRUE(HostFile(byLibvhdi) == HostFile(raw.path()));
    ToolResult check = RunVhdTool(raw.folder(), {"check", vhd});
    EXPECT_EQ(check.status, 0) << check.output;
  }
}
