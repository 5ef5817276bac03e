#include "dos/drives.h"

#include <gtest/gtest.h>

#include "support/temporary_drive.h"

using dos::FileError;

namespace {

class DrivesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    drive.write("CONFIG.SYS", "upper");
    drive.write("config.sys", "lower");
    drive.write("Windows/Win.ini", "win");
    drive.write("CFG/bootexec.001", "REM x");
  }
  dos::DriveTable table(const std::string& working = "") const {
    return dos::DriveTable({{'C', drive.root()}, {'D', other.root()}},
                           working.empty() ? drive.root() : drive.path(working));
  }
  TemporaryDrive drive;
  TemporaryDrive other;
};

}  // namespace

TEST_F(DrivesTest, NameChecks) {
  struct Case {
    std::string name;
    FileError error;
  };
  std::string deep;
  while (deep.size() < 130) deep += "\\ABCDEFGH";
  for (const Case& c : {
           Case{"C:\\CONFIG.SYS", FileError::None},
           Case{"*.SYS", FileError::BadName},
           Case{"CONF?G.SYS", FileError::BadName},
           Case{"A\x01"
                "B",
                FileError::BadName},
           Case{"A\"B", FileError::BadName},
           Case{"A+B", FileError::BadName},
           Case{"A,B", FileError::BadName},
           Case{"A;B", FileError::BadName},
           Case{"A<B", FileError::BadName},
           Case{"A=B", FileError::BadName},
           Case{"A>B", FileError::BadName},
           Case{"A[B", FileError::BadName},
           Case{"A]B", FileError::BadName},
           Case{"A|B", FileError::BadName},
           Case{"CC:\\X", FileError::BadName},
           Case{"1:\\X", FileError::BadName},
           Case{"C:\\...\\X", FileError::BadName},
           Case{"C:\\.HIDDEN", FileError::BadName},
           Case{"C:\\A.B.C", FileError::BadName},
           Case{"C:\\..", FileError::BadName},
           Case{"..\\X", FileError::BadName},
           Case{"C:" + deep, FileError::BadName},
           Case{"C:\\CFG\\..\\CONFIG.SYS", FileError::None},
           Case{"C:\\.\\CONFIG.SYS", FileError::None},
           Case{"Q:X", FileError::NoSuchDrive},
           Case{"Q:\\X", FileError::NoSuchDrive},
           Case{"C:\\NODIR\\X", FileError::NoSuchDirectory},
           Case{"C:\\CONFIG.SYS\\X", FileError::NoSuchDirectory},
       }) {
    EXPECT_EQ(table().resolve(c.name).error, c.error) << c.name;
  }
  EXPECT_TRUE(table().resolve("COM1:").device);
  EXPECT_TRUE(table().resolve("lpt2:x").device);
}

TEST_F(DrivesTest, FullPathOf129FitsAnd130DoesNot) {
  std::string name = "C:\\" + std::string(126, 'A');  // 129 characters
  EXPECT_EQ(table().resolve(name).error, FileError::None);
  EXPECT_EQ(table().resolve(name + "A").error, FileError::BadName);
}

TEST_F(DrivesTest, CaseInsensitiveWithTheExactSpellingFirst) {
  dos::DriveTable drives = table();
  EXPECT_EQ(drives.resolve("C:\\config.sys").entry, "config.sys");
  EXPECT_EQ(drives.resolve("C:\\CONFIG.SYS").entry, "CONFIG.SYS");
  EXPECT_EQ(drives.resolve("C:\\Config.Sys").entry, "CONFIG.SYS");  // first in byte order
  dos::ResolvedName win = drives.resolve("c:/WINDOWS\\WIN.INI");
  EXPECT_TRUE(win.exists);
  EXPECT_EQ(win.hostPath(), drive.path("Windows/Win.ini"));
  dos::ResolvedName missing = drives.resolve("C:\\WINDOWS\\SYSTEM.INI");
  EXPECT_FALSE(missing.exists);
  EXPECT_EQ(missing.hostPath(), drive.path("Windows/SYSTEM.INI"));
}

TEST_F(DrivesTest, CurrentDriveAndDirectoryFromTheWorkingFolder) {
  dos::DriveTable inCfg = table("CFG");
  EXPECT_EQ(inCfg.resolve("BOOTEXEC.001").hostPath(), drive.path("CFG/bootexec.001"));
  EXPECT_EQ(inCfg.resolve("\\CONFIG.SYS").hostPath(), drive.path("CONFIG.SYS"));
  EXPECT_EQ(inCfg.resolve("..\\CONFIG.SYS").hostPath(), drive.path("CONFIG.SYS"));
  EXPECT_EQ(inCfg.resolve("D:X").hostPath(), other.path("X"));  // another drive: its root
  // Outside every drive the working folder is the root of a drive without a letter.
  dos::DriveTable outside({{'C', drive.root()}}, other.root());
  EXPECT_EQ(outside.resolve("X").hostPath(), other.path("X"));
  EXPECT_EQ(outside.resolve("..\\X").error, FileError::BadName);
  EXPECT_EQ(outside.resolve("C:CONFIG.SYS").hostPath(), drive.path("CONFIG.SYS"));
}

TEST_F(DrivesTest, UnmappedOrMissingFoldersAreNoDrives) {
  dos::DriveTable drives({{'C', drive.root()}, {'E', drive.path("NOT-THERE")}}, drive.root());
  EXPECT_EQ(drives.resolve("E:\\X").error, FileError::NoSuchDrive);
}
