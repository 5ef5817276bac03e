// An interrupted change is settled by the next run only where the image is exactly as the
// change left it; a record never crosses to another file system. Other programs' writes
// (mtools standing in for DOS) are never undone.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>

#include "dos/fat_image_fixture.h"
#include "dos/image_drive.h"
#include "dos/intent_record.h"

using dos::ImageDrive;
using dos::ReplaceOutcome;

namespace {

const char* recordToWatch = nullptr;
int writesAfterRecord = 0;

void KillAfterTheRecord() {
  if (recordToWatch && dos::IntentPending(recordToWatch) && writesAfterRecord-- == 0)
    raise(SIGKILL);
}

// A run replacing `path` with `content`, killed `after` writes after its intent record was
// saved (0: at once).
void KilledReplace(const FatImage& image, const dos::DrivePath& path, const std::string& content,
                   int after) {
  std::string record = image.recordPath();
  pid_t child = fork();
  if (child == 0) {
    std::string problem;
    std::unique_ptr<ImageDrive> drive = ImageDrive::Open(image.driveValue(), problem);
    recordToWatch = record.c_str();
    writesAfterRecord = after;
    dos::SetAfterImageWrite(KillAfterTheRecord);
    _exit(drive && ReplaceWhole(*drive, path, content) == ReplaceOutcome::Done ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the run was not killed";
  ASSERT_TRUE(dos::IntentPending(record));
}

bool KeptAside(const std::string& record) {
  return std::filesystem::exists(record + ".kept") && !dos::IntentPending(record);
}

}  // namespace

// A copy killed after its record; DOS saves a file into the first free cluster, which the
// copy had written its content to; the next runs keep that file whole.
TEST(ImageSettle, ClustersTakenByAnotherProgramAreNeverFreed) {
  FatImage image({"Fat16", 16, 0, 8 * 1024, false, 1});
  image.put("CONFIG.SYS", Pattern(3000, 'o'));
  KilledReplace(image, {"CONFIG.SYS"}, Pattern(5000, 'n'), 0);
  bool damaged = false;
  std::optional<dos::IntentRecord> record = dos::LoadIntentRecord(image.recordPath(), damaged);
  ASSERT_TRUE(record && !record->newChain.empty());
  image.put("DOSFILE.TXT", Pattern(2000, 'd'));  // mtools takes the first free clusters
  std::string before = image.bytes();
  {
    std::string problem;
    std::unique_ptr<ImageDrive> drive = ImageDrive::Open(image.driveValue(), problem);  // a list
    ASSERT_TRUE(drive) << problem;
    EXPECT_EQ(image.bytes(), before);
    EXPECT_TRUE(KeptAside(image.recordPath()));
    EXPECT_NE(problem.find("changed by another program"), std::string::npos) << problem;
    EXPECT_EQ(ReplaceWhole(*drive, {"CONFIG.SYS"}, Pattern(4000, 'x')), ReplaceOutcome::Done);
  }
  EXPECT_EQ(image.type("DOSFILE.TXT"), Pattern(2000, 'd'));
  EXPECT_EQ(image.type("CONFIG.SYS"), Pattern(4000, 'x'));
  EXPECT_EQ(image.fsckProblems().find("share"), std::string::npos) << image.fsckProblems();
}

// The copy's FAT links were written, its entry not; then DOS rewrote the file: the record's
// entry is neither the old nor the new one, and the image stays as DOS left it.
TEST(ImageSettle, EntryChangedSinceLeavesTheImageByteForByte) {
  FatImage image({"Fat16", 16, 0, 8 * 1024, false, 1});
  image.put("CONFIG.SYS", Pattern(3000, 'o'));
  KilledReplace(image, {"CONFIG.SYS"}, Pattern(5000, 'n'), 2);  // both FAT copies linked
  image.put("CONFIG.SYS", "edited in DOS\r\n");
  std::string before = image.bytes();
  std::string problem;
  ASSERT_TRUE(ImageDrive::Open(image.driveValue(), problem));
  EXPECT_TRUE(image.bytes() == before);
  EXPECT_TRUE(KeptAside(image.recordPath()));
  EXPECT_NE(problem.find("neither the old nor the new"), std::string::npos) << problem;
  EXPECT_EQ(image.type("CONFIG.SYS"), "edited in DOS\r\n");
  std::string fsck = image.fsckProblems();
  EXPECT_EQ(fsck.find("share"), std::string::npos) << fsck;  // lost clusters at most
}

// Two partitions of one image: each has its own record, and a record of one is never
// replayed on the other, even where it is found beside it.
TEST(ImageSettle, RecordOfOnePartitionIsNeverReplayedOnAnother) {
  FatImage image("label: dos\nstart=2048, size=16384, type=6\nstart=18432, size=16384, type=6\n",
                 {{1, 2048, 8 * 1024}, {2, 18432, 8 * 1024}});
  for (int number : {1, 2}) {
    image.select(number);
    image.put("CONFIG.SYS", Pattern(3000, static_cast<char>('0' + number)));
  }
  image.select(1);
  KilledReplace(image, {"CONFIG.SYS"}, Pattern(5000, 'n'), 2);
  std::string one = image.recordPath();
  image.select(2);
  std::string two = image.recordPath();
  ASSERT_NE(one, two);
  {
    std::string problem;
    std::unique_ptr<ImageDrive> drive = ImageDrive::Open(image.driveValue(), problem);
    ASSERT_TRUE(drive) << problem;
    EXPECT_EQ(ReplaceWhole(*drive, {"CONFIG.SYS"}, "second"), ReplaceOutcome::Done);
  }
  EXPECT_TRUE(dos::IntentPending(one));  // still there for partition 1
  EXPECT_EQ(image.type("CONFIG.SYS"), "second");

  std::filesystem::copy_file(one, two, std::filesystem::copy_options::overwrite_existing);
  std::string before = image.bytes(), problem;
  ASSERT_TRUE(ImageDrive::Open(image.driveValue(), problem));
  EXPECT_TRUE(image.bytes() == before);
  EXPECT_TRUE(KeptAside(two));
  EXPECT_NE(problem.find("another file system"), std::string::npos) << problem;
  EXPECT_EQ(image.fsckProblems(), "");

  image.select(1);
  ASSERT_TRUE(ImageDrive::Open(image.driveValue(), problem));  // settled at home
  EXPECT_FALSE(dos::IntentPending(one));
  EXPECT_EQ(image.fsckProblems(), "");
  std::string now = image.type("CONFIG.SYS");
  EXPECT_TRUE(now == Pattern(3000, '1') || now == Pattern(5000, 'n')) << now;
}
