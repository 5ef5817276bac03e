// A copy onto a full disk: a small file system of the test's own, where the machine allows it.

#include <gtest/gtest.h>
#include <sys/mount.h>

#include "support/temporary_drive.h"

TEST(FullDisk, CopyReportsItAndKeepsTheOldFile) {
  TemporaryDrive drive;
  drive.makeFolder("SMALL");
  if (mount("tmpfs", drive.path("SMALL").c_str(), "tmpfs", 0, "size=64k") != 0)
    GTEST_SKIP() << "no small file system can be mounted here (needs root): " << strerror(errno);
  drive.write("SMALL/CONFIG.SYS", "FILES=20\r\n");
  drive.write("SMALL/FILL", std::string(40 * 1024, 'f'));
  drive.write("BIG.SYS", std::string(60 * 1024, 'b'));
  RunResult run = RunProgramIn(drive.root(), drive.root(), VORLCMD_PATH,
                               {"/C", "copy big.sys small\\config.sys /a /v"});
  std::map<std::string, std::string> files = drive.files();
  umount(drive.path("SMALL").c_str());
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.error, "Insufficient disk space\r\n");
  EXPECT_EQ(run.output, "        0 file(s) copied\r\n");
  EXPECT_EQ(files["SMALL/CONFIG.SYS"], "FILES=20\r\n");
  EXPECT_EQ(files.size(), 3u);  // no temporary file left behind
}

TEST(FullDisk, SwitchRunEndsWithStatus1) {
  TemporaryDrive drive;
  drive.makeFolder("C");
  if (mount("tmpfs", drive.path("C").c_str(), "tmpfs", 0, "size=64k") != 0)
    GTEST_SKIP() << "no small file system can be mounted here (needs root): " << strerror(errno);
  drive.write("C/CONFIG.SYS", "FILES=20\r\n");
  drive.write("C/AUTOEXEC.BAT", "@ECHO OFF\r\n");
  drive.write("C/bootcfg.001", std::string(30 * 1024, 'c'));
  drive.write("C/bootexec.001", "REM x\r\n");
  drive.write("C/FILL", std::string(12 * 1024, 'f'));
  RunResult run = RunProgramIn(drive.path("C"), drive.path("C"), VORLSET_PATH, {"001"});
  std::string config = drive.read("C/CONFIG.SYS");
  umount(drive.path("C").c_str());
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.output.find("        0 file(s) copied"), std::string::npos);
  EXPECT_EQ(config, "FILES=20\r\n");
}
