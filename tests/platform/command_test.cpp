#include "platform/command.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "dos/fat_check.h"
#include "dos/fat_file_writer.h"
#include "dos/folder_drive.h"
#include "platform/console_backend.h"
#include "platform/run_context.h"
#include "support/expect_ending.h"
#include "support/fake_console_host.h"
#include "support/same_bytes.h"
#include "support/temporary_drive.h"

using namespace platform;
using namespace terminal;
using namespace process;

namespace {

class RunCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    StartTestConsole(context, host);
    log = tools.path("log");
    setenv("COMSPEC", WriteRecordingInterpreter(tools.root(), log).c_str(), 1);
  }
  void TearDown() override { unsetenv("COMSPEC"); }
  platform::RunContext context;
  FakeConsoleHost host;
  TemporaryDrive tools;
  std::string log;
};

}  // namespace

TEST_F(RunCommandTest, LinesUpTo124CharactersRunUnchanged) {
  std::string line = "copy " + std::string(119, 'x');
  RunCommand(context, line);
  EXPECT_TRUE(SameBytes(tools.read("log"), line + "\n"));
  EXPECT_EQ(EndingStatusOf([&] { RunCommand(context, line + "y"); }), 5);
  EXPECT_TRUE(SameBytes(tools.read("log"), line + "\n"));  // nothing ran
}

TEST_F(RunCommandTest, AnInterpreterThatIsNoProgramFailsWith5) {
  setenv("COMSPEC", tools.path("none").c_str(), 1);
  EXPECT_EQ(EndingStatusOf([&] { RunCommand(context, "copy a b"); }), 5);
  tools.write("not-a-program", "text");
  setenv("COMSPEC", tools.path("not-a-program").c_str(), 1);
  EXPECT_EQ(EndingStatusOf([&] { RunCommand(context, "copy a b"); }), 5);
}

TEST_F(RunCommandTest, OutputIsShownBelowTheProgramsLines) {
  tools.write("talk.sh",
              "#!/bin/sh\nprintf 'first\\r\\nsecond\\r\\n'\nprintf 'oops\\r\\n' >&2\nexit 3\n");
  chmod(tools.path("talk.sh").c_str(), 0700);
  setenv("COMSPEC", tools.path("talk.sh").c_str(), 1);
  PrintLine(context, "program line");
  RunCommand(context, "copy a b");
  PrintLine(context, "next line");
  EXPECT_EQ(ScreenRow(context, 1), "program line");
  EXPECT_EQ(ScreenRow(context, 2), "first");
  EXPECT_EQ(ScreenRow(context, 3), "second");
  EXPECT_EQ(ScreenRow(context, 4), "oops");
  EXPECT_EQ(ScreenRow(context, 5), "next line");
  // A command that failed makes the normal end say so.
  EXPECT_EQ(EndingStatusOf([&] { EndProgram(context); }), 1);
}

// Only this program's own vorlcmd may leave a folder's flush to the step: an interpreter of
// the user's own is never told so, even when the variable comes in from outside.
TEST_F(RunCommandTest, AUsersInterpreterIsNotToldToLeaveFlushes) {
  tools.write("env.sh", "#!/bin/sh\necho \"${" + std::string(dos::kCallerFlushesFolders) +
                            "-unset}\" >>\"$0.log\"\n");
  chmod(tools.path("env.sh").c_str(), 0700);
  setenv("COMSPEC", tools.path("env.sh").c_str(), 1);
  setenv(dos::kCallerFlushesFolders, "1", 1);
  RunCommand(context, "copy a b", "b", CommandFailure::Counts, {});
  RunCommand(context, "copy a c");
  unsetenv(dos::kCallerFlushesFolders);
  EXPECT_EQ(tools.read("env.sh.log"), "unset\nunset\n");
}

// Our own vorlcmd (the one beside this program, COMSPEC unset) is told the run's name and
// which images it looked at, and to leave the flush of a written folder to the step; a value
// of these that came in from outside never reaches it, and the next command is told afresh.
TEST_F(RunCommandTest, OurOwnInterpreterIsToldTheRunAndToLeaveFlushes) {
  tools.write(
      "vorlcmd",
      "#!/bin/sh\nenv | grep -E '^VORLANE_(RUN|CALLER)' | sort >>\"$0.log\"\necho >>\"$0.log\"\n");
  chmod(tools.path("vorlcmd").c_str(), 0700);
  unsetenv("COMSPEC");
  context.programFolder = tools.root();
  setenv(dos::kCallerFlushesFolders, "outside", 1);
  setenv(dos::kRunVariable, "outside", 1);
  RunCommand(context, "copy a b", "b", CommandFailure::Counts, {});
  RunCommand(context, "copy a c");
  unsetenv(dos::kCallerFlushesFolders);
  unsetenv(dos::kRunVariable);
  std::string run = std::string(dos::kRunVariable) + "=" + context.commands.runName + "\n";
  ASSERT_FALSE(context.commands.runName.empty());
  EXPECT_EQ(tools.read("vorlcmd.log"), std::string(dos::kCallerFlushesFolders) + "=1\n" + run +
                                           dos::kRunLookedVariable + "=\n\n" + run +
                                           dos::kRunLookedVariable + "=\n\n");
}

namespace {

// Answers every name as a missing file and notes the look-ups and the folders flushed.
class FlushRecordingDrive : public dos::Drive {
 public:
  dos::Attributes attributes(const dos::DrivePath&) const override {
    ++lookUps;
    return {};
  }
  dos::OpenResult openForReading(const dos::DrivePath&) const override {
    return {dos::FileError::NoSuchFile};
  }
  dos::BeginResult beginReplace(const dos::DrivePath&) const override {
    return {dos::ReplaceOutcome::CreationError};
  }
  void flushFolderOf(const dos::DrivePath& path) const override {
    dos::DrivePath folder = path;
    if (!folder.empty()) folder.pop_back();
    flushed.push_back(folder);
  }
  dos::Hold holdForThisRun() const override { return {}; }
  mutable int lookUps = 0;
  mutable std::vector<dos::DrivePath> flushed;
};

}  // namespace

// Every folder written into is flushed once, however its files are spelled, each looked up
// once; a device in a folder neither flushes nor stands for the folder's files.
TEST(FlushWrittenFoldersTest, FlushesEachWrittenFolderOnce) {
  auto drive = std::make_shared<FlushRecordingDrive>();
  platform::RunContext context;
  context.drives = dos::DriveTable({{'C', drive}}, 'C', {"VORLANE"});
  context.commands.unflushedFiles = {"C:\\NUL",
                                     "c:\\config.00x",
                                     "C:\\AUTOEXEC.00X",
                                     "C:\\WINDOWS\\WIN.00X",
                                     "c:/windows/x.00x",
                                     "..\\CONFIG.SYS",
                                     "c:\\windows\\..\\y",
                                     "bootcfg.003",
                                     "NUL",
                                     "BOOTEXEC.003",
                                     "C:\\VORLANE\\z"};
  FlushWrittenFolders(context);
  std::vector<dos::DrivePath> expected = {{}, {"WINDOWS"}, {"VORLANE"}};
  EXPECT_EQ(drive->flushed, expected);
  // Where a name leads is known without asking the drive: only the flushes walk.
  EXPECT_EQ(drive->lookUps, 0);
  EXPECT_TRUE(context.commands.unflushedFiles.empty());
  FlushWrittenFolders(context);
  EXPECT_EQ(drive->flushed.size(), 3U);
}
