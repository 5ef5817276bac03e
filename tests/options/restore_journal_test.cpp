// The journal of a restore: read back as written, and an unfinished restore finished by the
// next run, whatever that run is.

#include "options/restore_journal.h"

#include <gtest/gtest.h>

#include "platform/run_context.h"
#include "support/configuration_files.h"
#include "support/temporary_drive.h"

using namespace options;

namespace {

const std::string kZ = "\x1a";

// A drive with two swapped pairs' worth of contents and the ten configurations.
class UnfinishedRestore : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteTenConfigurations(drive, false);
    Put("live config\r\n", "backup config\r\n", "live autoexec\r\n", "backup autoexec\r\n");
    context.drives = drive.asDriveC();
    pairs = {Pair("c:\\config.sys", "c:\\config.00x"),
             Pair("c:\\autoexec.bat", "c:\\autoexec.00x")};
  }
  void Put(const std::string& config, const std::string& configBackup, const std::string& autoexec,
           const std::string& autoexecBackup) {
    drive.write("CONFIG.SYS", config);
    drive.write("CONFIG.00X", configBackup);
    drive.write("AUTOEXEC.BAT", autoexec);
    drive.write("AUTOEXEC.00X", autoexecBackup);
  }
  JournalPair Pair(const std::string& live, const std::string& backup) {
    return {live, backup, backup.substr(0, backup.size() - 1) + "y", MarkOf(context, live),
            MarkOf(context, backup)};
  }
  RunResult Run(const std::vector<std::string>& arguments) {
    return RunProgramIn(drive.path("CFG"), drive.root(), VORLSET_PATH, arguments, {}, "\r");
  }
  platform::RunContext context;
  TemporaryDrive drive;
  std::vector<JournalPair> pairs;
};

}  // namespace

TEST(RestoreJournal, ReadsBackWhatItWroteAndNothingCutShort) {
  std::vector<JournalPair> pairs(2);
  pairs[0] = {"C:\\CONFIG.SYS", "C:\\CONFIG.00X", "C:\\CONFIG.00Y", {}, {}};
  // The path holds a space, a percent sign and a line feed. The journal is text made of lines, so
  // a path written into it unchanged would split in two here.
  pairs[1] = {"d:\\win 100%\\x\ny", "d:\\w.00x", "d:\\w.00y", {}, {}};
  pairs[0].liveBefore.size = 12;
  // With all 64 bits set, a digest read back through a signed or narrower number would not match.
  pairs[0].liveBefore.digest = 0xffffffffffffffffULL;
  pairs[1].backupBefore.size = 1;
  std::string text = RestoreJournalText(pairs);
  std::optional<std::vector<JournalPair>> back = ParseRestoreJournal(text);
  ASSERT_TRUE(back);
  ASSERT_EQ(back->size(), 2u);
  EXPECT_EQ((*back)[1].live, "d:\\win 100%\\x\ny");
  EXPECT_EQ((*back)[0].liveBefore.digest, 0xffffffffffffffffULL);
  EXPECT_EQ((*back)[1].backupBefore.size, 1u);
  // The cuts start at the empty text and go on to the text without its last byte, so a journal
  // that lost a single byte in writing is refused too.
  for (std::size_t cut = 0; cut < text.size(); ++cut)
    EXPECT_FALSE(ParseRestoreJournal(text.substr(0, cut))) << cut;
  // A heading and an end line are not enough: this pair has a live name and nothing else.
  EXPECT_FALSE(ParseRestoreJournal("vorlane restore 1\nlive x\nend\n"));
}

TEST_F(UnfinishedRestore, TheNextRunOfAnyKindFinishesItFirst) {
  struct Case {
    std::vector<std::string> arguments;
    bool toStandardOutput;  // --restore says it there; the others on standard error
  };
  const std::vector<Case> cases = {
      {{"--list"}, false}, {{"--diff", "001"}, false}, {{}, false}, {{"--restore"}, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.empty() ? "vorlset alone" : c.arguments[0]);
    Put("live config\r\n", "backup config\r\n", "live autoexec\r\n", "backup autoexec\r\n");
    ASSERT_TRUE(SaveRestoreJournal(context, pairs).done);
    // Cut short after the first pair and half way into the second: only its hold file written.
    Put("backup config\r\n", "live config\r\n", "live autoexec\r\n", "backup autoexec\r\n");
    drive.write("AUTOEXEC.00Y", "backup autoexec\r\n");
    RunResult run = Run(c.arguments);
    const std::string& said = c.toStandardOutput ? run.output : run.error;
    std::string prefix =
        c.toStandardOutput ? "" : "vorlset: a restore that an earlier run left unfinished: ";
    EXPECT_NE(said.find(prefix + "already swapped by the restore that was cut short: "
                                 "C:\\CONFIG.SYS and C:\\CONFIG.00X\n"),
              std::string::npos)
        << said;
    EXPECT_NE(said.find(prefix + "swapped C:\\AUTOEXEC.BAT and C:\\AUTOEXEC.00X, finishing the "
                                 "restore that was cut short\n"),
              std::string::npos)
        << said;
    EXPECT_EQ(drive.read("CONFIG.SYS"), "backup config\r\n");
    EXPECT_EQ(drive.read("AUTOEXEC.BAT"), "backup autoexec\r\n");
    EXPECT_EQ(drive.read("AUTOEXEC.00X"), "live autoexec\r\n");
    EXPECT_FALSE(drive.exists("AUTOEXEC.00Y"));
    EXPECT_FALSE(drive.exists("RESTORE.00Y"));
    if (c.toStandardOutput) {
      EXPECT_EQ(run.status, 0);  // and it did not start over: nothing more was swapped
      EXPECT_EQ(drive.read("CONFIG.00X"), "live config\r\n");
    }
  }
}

TEST_F(UnfinishedRestore, WhatItCannotFinishIsLeftAloneAndSaid) {
  ASSERT_TRUE(SaveRestoreJournal(context, pairs).done);
  Put("backup config\r\n", "live config\r\n", "edited since\r\n", "backup autoexec\r\n");
  RunResult run = Run({"--restore"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.output.find("left alone: C:\\AUTOEXEC.BAT and C:\\AUTOEXEC.00X have changed "
                            "since the restore that was cut short\n"),
            std::string::npos)
      << run.output;
  EXPECT_EQ(drive.read("AUTOEXEC.BAT"), "edited since\r\n");
  EXPECT_FALSE(drive.exists("RESTORE.00Y"));

  // A journal that can't be read was not written by us: named and left alone; the list goes
  // on, and a restore, whose own journal would overwrite it, swaps nothing.
  drive.write("RESTORE.00Y", "something else\r\n");
  auto before = drive.files();
  for (std::vector<std::string> arguments : {std::vector<std::string>{"--list"}, {"--restore"}}) {
    SCOPED_TRACE(arguments[0]);
    RunResult stopped = Run(arguments);
    EXPECT_EQ(stopped.status, arguments[0] == "--list" ? 0 : 1);
    EXPECT_NE(stopped.error.find("C:\\RESTORE.00Y cannot be read as a restore journal"),
              std::string::npos)
        << stopped.output << stopped.error;
    EXPECT_EQ(drive.files(), before);
  }
  EXPECT_EQ(Run({"--help"}).status, 0);
}
