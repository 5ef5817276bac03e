// Copies onto a full disk: a small file system of the test's own, where the machine allows it.

#include <gtest/gtest.h>
#include <sys/mount.h>

#include "support/temporary_drive.h"

namespace {

// SMALL is a 64 KiB file system inside the temporary drive.
class FullDiskTest : public ::testing::Test {
 protected:
  // The mount has to come after the folder exists. When it is refused, GTEST_SKIP returns from
  // here with `mounted` still false, so TearDown, which runs after a skip too, does not unmount
  // what was never mounted.
  void SetUp() override {
    drive.makeFolder("SMALL");
    if (mount("tmpfs", drive.path("SMALL").c_str(), "tmpfs", 0, "size=64k") != 0)
      GTEST_SKIP() << "no small file system can be mounted here (needs root): " << strerror(errno);
    mounted = true;
  }
  void TearDown() override {
    if (mounted) umount(drive.path("SMALL").c_str());
  }
  TemporaryDrive drive;
  bool mounted = false;
};

}  // namespace

TEST_F(FullDiskTest, CopyReportsItAndKeepsTheOldFile) {
  // With 4 KiB pages, tmpfs charges one page for CONFIG.SYS and ten for FILL, 44 of the 64 KiB.
  // The 60 KiB source would not fit even if the old CONFIG.SYS gave up its page first.
  drive.write("SMALL/CONFIG.SYS", "FILES=20\r\n");
  drive.write("SMALL/FILL", std::string(40 * 1024, 'f'));
  drive.write("BIG.SYS", std::string(60 * 1024, 'b'));
  RunResult run = RunProgramIn(drive.root(), drive.root(), VORLCMD_PATH,
                               {"/C", "copy big.sys small\\config.sys /a /v"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.error, "Insufficient disk space\r\n");
  EXPECT_EQ(run.output, "        0 file(s) copied\r\n");
  std::map<std::string, std::string> files = drive.files();
  EXPECT_EQ(files["SMALL/CONFIG.SYS"], "FILES=20\r\n");
  EXPECT_EQ(files.size(), 3u);  // no temporary file left behind
}

// In 4 KiB pages the five files take 4 + 4 + 32 + 4 + 12 = 56 KiB. The two backups fill the last 8
// KiB, so the 30 KiB bootcfg.001 meets a full disk and CONFIG.SYS must keep its old text.
TEST_F(FullDiskTest, SwitchRunEndsWithStatus1) {
  drive.write("SMALL/CONFIG.SYS", "FILES=20\r\n");
  drive.write("SMALL/AUTOEXEC.BAT", "@ECHO OFF\r\n");
  drive.write("SMALL/bootcfg.001", std::string(30 * 1024, 'c'));
  drive.write("SMALL/bootexec.001", "REM x\r\n");
  drive.write("SMALL/FILL", std::string(12 * 1024, 'f'));
  std::string small = drive.path("SMALL");
  RunResult run = RunProgramIn(small, small, VORLSET_PATH, {"001"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.output.find("        0 file(s) copied"), std::string::npos);
  EXPECT_EQ(drive.read("SMALL/CONFIG.SYS"), "FILES=20\r\n");
}
