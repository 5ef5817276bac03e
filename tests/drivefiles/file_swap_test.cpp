// Swapping a live file with its backup, from every state that a killed swap can leave.

#include "drivefiles/file_swap.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "dos/drives.h"
#include "support/memory_drive.h"
#include "support/temporary_drive.h"

using namespace drivefiles;

namespace {

// What the three files hold at one moment. An empty optional means the file does not exist, which
// differs from a file of no bytes, and the comparison takes in all three, so a hold file left
// behind makes two states unequal.
struct Files {
  std::optional<std::string> live, backup, hold;
  bool operator==(const Files&) const = default;
};

struct Case {
  const char* name;
  Files before;
  SwapResult result;
  Files after;
};

void Put(const TemporaryDrive& drive, const std::string& name,
         const std::optional<std::string>& content) {
  if (content) drive.write(name, *content);
}

// Asks for existence first, so that a missing file comes back as no value and can be compared with
// the empty optionals in the table.
std::optional<std::string> Get(const TemporaryDrive& drive, const std::string& name) {
  if (!drive.exists(name)) return std::nullopt;
  return drive.read(name);
}

}  // namespace

TEST(FileSwap, EveryStateOfACutShortSwapEndsSwappedOrAsItWas) {
  const std::string x = "live\r\n\x1a", b = "backup\r\n\x1a", other = "edited since\r\n";
  // A swap passes through these states as live, backup, hold: {x, b, none}, {x, b, b}, {x, x, b},
  // {b, x, b}, {b, x, none}. The hold file gets the backup's content before the backup is
  // overwritten, so both contents exist somewhere at every step. A hold file that matches neither
  // of the others, as with "edited since", belongs to no such state, and nothing may be changed.
  const std::vector<Case> cases = {
      {"nothing cut short", {x, b, {}}, SwapResult::Swapped, {b, x, {}}},
      {"cut short after the hold file", {x, b, b}, SwapResult::Swapped, {b, x, {}}},
      {"cut short after the backup", {x, x, b}, SwapResult::FinishedEarlierSwap, {b, x, {}}},
      {"cut short after the live file", {b, x, b}, SwapResult::FinishedEarlierSwap, {b, x, {}}},
      {"hold file that fits neither", {x, other, b}, SwapResult::HoldDoesNotFit, {x, other, b}},
      {"no backup", {x, {}, {}}, SwapResult::NoBackup, {x, {}, {}}},
      {"no live file", {{}, b, {}}, SwapResult::NoLiveFile, {{}, b, {}}},
      {"equal contents", {x, x, {}}, SwapResult::Swapped, {x, x, {}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TemporaryDrive drive;
    Put(drive, "CONFIG.SYS", c.before.live);
    Put(drive, "CONFIG.00X", c.before.backup);
    Put(drive, "CONFIG.00Y", c.before.hold);
    dos::DriveTable drives = drive.asDriveC();
    // The paths are in lower case and the files were put in upper case, so the swap must find them
    // whatever the case.
    SwapOutcome outcome =
        SwapWithBackup(drives, "c:\\config.sys", "c:\\config.00x", "c:\\config.00y");
    EXPECT_EQ(outcome.result, c.result);
    Files after{Get(drive, "CONFIG.SYS"), Get(drive, "CONFIG.00X"), Get(drive, "CONFIG.00Y")};
    EXPECT_TRUE(after == c.after);
    // The comparison above sees only three names; the count also catches a stray file under any
    // other. After a plain swap it is 1 + 1 + 0 = 2.
    EXPECT_EQ(drive.files().size(),
              static_cast<std::size_t>(after.live.has_value() + after.backup.has_value() +
                                       after.hold.has_value()));
  }
}

// Either file may be the one that refuses the write, and the end must be the same: both contents
// in place and no hold file, which would have nothing left to keep.
TEST(FileSwap, AFailedReplaceLeavesBothFilesAsTheyWere) {
  for (std::string readOnly : {"CONFIG.00X", "CONFIG.SYS"}) {
    SCOPED_TRACE(readOnly);
    TemporaryDrive drive;
    drive.write("CONFIG.SYS", "live\r\n");
    drive.write("CONFIG.00X", "backup\r\n");
    std::filesystem::permissions(drive.path(readOnly), std::filesystem::perms::owner_read);
    dos::DriveTable drives = drive.asDriveC();
    SwapOutcome outcome =
        SwapWithBackup(drives, "c:\\config.sys", "c:\\config.00x", "c:\\config.00y");
    EXPECT_EQ(outcome.result, SwapResult::Failed);
    EXPECT_NE(outcome.problem.find("access denied"), std::string::npos) << outcome.problem;
    EXPECT_EQ(drive.read("CONFIG.SYS"), "live\r\n");
    EXPECT_EQ(drive.read("CONFIG.00X"), "backup\r\n");
    EXPECT_FALSE(drive.exists("CONFIG.00Y"));
  }
}

// A drive that refuses the third and fourth writes of a swap: the live file can't take the
// backup's content, and the backup can't be put back. The hold file then keeps the backup's
// content for the next run.
TEST(FileSwap, TheHoldFileStaysWhenTheBackupCannotBePutBack) {
  auto drive = std::make_shared<dos::MemoryDrive>();
  drive->addFile("CONFIG.SYS", "live\r\n");
  drive->addFile("CONFIG.00X", "backup\r\n");
  const dos::DriveTable drives({{'C', drive}}, 'C');
  drive->refuseCommits(3, 4);
  SwapOutcome outcome =
      SwapWithBackup(drives, "c:\\config.sys", "c:\\config.00x", "c:\\config.00y");
  EXPECT_EQ(outcome.result, SwapResult::Failed);
  // The problem names the live file, whose write failed first, and not the backup that could not
  // be put back afterwards.
  EXPECT_NE(outcome.problem.find("c:\\config.sys: insufficient disk space"), std::string::npos)
      << outcome.problem;
  // This is the table's state "cut short after the backup": the old backup's content is now in the
  // hold file alone, so deleting that file here would lose it.
  std::map<std::string, std::string> kept = {
      {"CONFIG.SYS", "live\r\n"}, {"CONFIG.00X", "live\r\n"}, {"CONFIG.00Y", "backup\r\n"}};
  EXPECT_EQ(drive->files(), kept);

  // The next swap finishes it.
  drive->refuseCommits(0, -1);
  // Live and backup are equal here and the hold file differs, which tells the swap to go on from
  // the hold file. Starting afresh would copy the backup, now "live", over the only "backup"
  // content.
  EXPECT_EQ(SwapWithBackup(drives, "c:\\config.sys", "c:\\config.00x", "c:\\config.00y").result,
            SwapResult::FinishedEarlierSwap);
  std::map<std::string, std::string> swapped = {{"CONFIG.SYS", "backup\r\n"},
                                                {"CONFIG.00X", "live\r\n"}};
  EXPECT_EQ(drive->files(), swapped);
}
