// Logical drives in an extended MBR partition, numbered as Linux numbers them: written by the
// image drive, read back by mtools, checked by fsck.fat.

#include <gtest/gtest.h>

#include "dos/fat_image_fixture.h"
#include "dos/image_drive.h"
#include "dos/image_file.h"
#include "support/drive_content.h"

namespace {

// sfdisk's table: a primary FAT16 partition, then an extended one holding two logical FAT16
// drives (5 and 6; the extended partition itself is 2).
const char* kTable =
    "label: dos\n"
    "start=2048, size=16384, type=6\n"
    "start=20480, size=36864, type=5\n"
    "start=22528, size=16384, type=6\n"
    "start=40960, size=16384, type=6\n";

}  // namespace

TEST(ImagePartitions, LogicalDrivesAreFiveAndSixAsLinuxNumbersThem) {
  FatImage image(kTable, {{1, 2048, 8 * 1024}, {5, 22528, 8 * 1024}, {6, 40960, 8 * 1024}});
  for (int number : {1, 5, 6}) {
    image.select(number);
    image.put("WHICH.TXT", "partition " + std::to_string(number));
  }
  std::vector<dos::MbrPartition> fat = dos::FatPartitionsOf(image.path());
  ASSERT_EQ(fat.size(), 3u);
  EXPECT_EQ(fat[0].number, 1);
  EXPECT_FALSE(fat[0].logical);
  EXPECT_EQ(fat[1].number, 5);
  EXPECT_EQ(fat[1].start, 22528u * 512);
  EXPECT_EQ(fat[2].number, 6);
  EXPECT_EQ(fat[2].start, 40960u * 512);
  EXPECT_TRUE(fat[1].logical && fat[2].logical);

  for (int number : {5, 6}) {
    SCOPED_TRACE(number);
    auto [code, drive, problem] =
        dos::ImageDrive::Open(image.path() + ":" + std::to_string(number));
    ASSERT_TRUE(drive) << problem;
    EXPECT_EQ(Content(*drive, {"WHICH.TXT"}), "partition " + std::to_string(number));
    EXPECT_EQ(ReplaceWhole(*drive, {"CONFIG.SYS"}, "logical " + std::to_string(number)),
              dos::ReplaceOutcome::Done);
  }
  for (int number : {1, 5, 6}) {
    SCOPED_TRACE(number);
    image.select(number);
    EXPECT_EQ(image.type("WHICH.TXT"), "partition " + std::to_string(number));
    EXPECT_EQ(image.fsckProblems(), "");
  }
  image.select(5);
  EXPECT_EQ(image.type("CONFIG.SYS"), "logical 5");
  image.select(6);
  EXPECT_EQ(image.type("CONFIG.SYS"), "logical 6");
  image.select(1);
  EXPECT_EQ(image.list().find("CONFIG.SYS"), std::string::npos);

  for (int number : {2, 7}) {  // 2: the extended one
    dos::Opened<dos::ImageDrive> opened =
        dos::ImageDrive::Open(image.path() + ":" + std::to_string(number));
    EXPECT_FALSE(opened.value);
    EXPECT_NE(opened.problem.find("no FAT file system in partition " + std::to_string(number)),
              std::string::npos)
        << opened.problem;
  }
}
