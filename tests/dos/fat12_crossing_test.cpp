// FAT12 entries whose two bytes lie in two sectors of the table: no new chain takes such a
// cluster, and where one must change a reader of the first FAT never sees a value out of range
// between the two writes (mtools and fsck.fat read the image after every write).

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>

#include "dos/fat_image_fixture.h"
#include "dos/fat_volume.h"
#include "dos/image_drive.h"
#include "dos/intent_record.h"
#include "dos/killed_after_each_write.h"

namespace {

// On a 1.44 MB floppy (512-byte sectors and clusters) these entries cross a sector boundary:
// 341 (odd: its low 4 bits end sector 0) and 682 (even: its low 8 bits end sector 1).
constexpr unsigned kOddCrossing = 341, kEvenCrossing = 682;
const ImageKind kFloppy{"Fat12", 12, 0, 1440};

unsigned Little16(const std::string& bytes, std::size_t at) {
  return static_cast<unsigned char>(bytes[at]) | static_cast<unsigned char>(bytes[at + 1]) << 8;
}

unsigned FirstCluster(const std::string& image, const std::string& name11) {
  std::size_t fat = Little16(image, 14) * 512u;
  std::size_t root = fat + static_cast<unsigned char>(image[16]) * Little16(image, 22) * 512u;
  for (std::size_t at = root; at < root + Little16(image, 17) * 32u; at += 32)
    if (image.compare(at, 11, name11) == 0) return Little16(image, at + 26);
  return 0;
}

}  // namespace

TEST(Fat12Crossing, NewChainsNeverTakeACrossingCluster) {
  FatImage image(kFloppy);
  dos::Opened<dos::FatVolume> opened =
      dos::FatVolume::Open(dos::ImageFile::Open(image.path()).value);
  ASSERT_TRUE(opened.value) << opened.problem;
  std::unique_ptr<dos::FatVolume> volume = std::move(opened.value);
  EXPECT_TRUE(volume->crossesSector(kOddCrossing));
  EXPECT_TRUE(volume->crossesSector(kEvenCrossing));
  EXPECT_FALSE(volume->crossesSector(1023));  // bytes 1534-1535: within sector 2
  std::set<std::uint32_t> taken;
  while (std::optional<std::uint32_t> cluster = volume->takeFreeCluster()) taken.insert(*cluster);
  unsigned crossing = 0;
  for (std::uint32_t c = 2; c < volume->geometry().clusterCount + 2; ++c)
    if (volume->crossesSector(c)) {
      ++crossing;
      EXPECT_FALSE(taken.count(c)) << c;
    }
  EXPECT_EQ(taken.size() + crossing, volume->geometry().clusterCount);
}

// Folders whose last cluster's entry crosses (so growing them changes it) and a file whose
// chain holds both kinds of crossing entry (so replacing or removing it frees them).
TEST(Fat12Crossing, KilledAfterAnyWriteMtoolsAndFsckReadTheImage) {
  enum class Change { Grow, Replace, Remove };
  struct Case {
    const char* name;
    unsigned spacerClusters;
    Change change;
  };
  for (const Case& c : {Case{"grow a folder ending at 341", kOddCrossing - 2, Change::Grow},
                        Case{"grow a folder ending at 682", kEvenCrossing - 2, Change::Grow},
                        Case{"replace a file over 341 to 682", 333, Change::Replace},
                        Case{"remove a file over 341 to 682", 333, Change::Remove}}) {
    SCOPED_TRACE(c.name);
    FatImage image(kFloppy);
    image.put("SPACER", std::string(c.spacerClusters * 512, 's'));
    std::string big(348 * 512, 'b');  // clusters 335 to 682
    if (c.change == Change::Grow) {
      image.makeFolder("CFG");
      for (int i = 0; i < 14; ++i) image.put("CFG/F" + std::to_string(i), "x");  // full
    } else {
      image.put("BIG.TXT", big);
    }
    const std::string pristine = image.bytes();
    if (c.change == Change::Grow) {
      ASSERT_EQ(FirstCluster(pristine, "CFG        "), c.spacerClusters + 2);
    } else {
      ASSERT_EQ(FirstCluster(pristine, "BIG     TXT"), c.spacerClusters + 2);
    }
    auto prepare = [&] {
      image.setBytes(pristine);
      std::filesystem::remove(image.recordPath());
    };
    auto change = [&](const std::function<void()>& arm) {
      std::unique_ptr<dos::ImageDrive> drive = dos::ImageDrive::Open(image.driveValue()).value;
      arm();
      if (drive && c.change == Change::Grow)
        return ReplaceWhole(*drive, {"CFG", "NEW.SYS"}, "new") == dos::ReplaceOutcome::Done;
      if (drive && c.change == Change::Replace)
        return ReplaceWhole(*drive, {"BIG.TXT"}, "small") == dos::ReplaceOutcome::Done;
      if (drive && c.change == Change::Remove)
        return drive->remove({"BIG.TXT"}).code == dos::FileError::None;
      return false;
    };
    EXPECT_TRUE(KilledAfterEachWrite(200, prepare, change, [&](const KillRound& round) {
      // Before any next run: what DOS, an emulator or mtools would see now.
      EXPECT_EQ(image.readAllProblems(), "") << "kill " << round.kill;
      std::string fsck = image.fsckProblems();
      EXPECT_EQ(fsck.find("out of range"), std::string::npos)
          << "kill " << round.kill << ": " << fsck;
      dos::Opened<dos::ImageDrive> next = dos::ImageDrive::Open(image.driveValue());
      EXPECT_TRUE(next.value) << next.problem;  // next run
      EXPECT_EQ(image.fsckProblems(), "") << "kill " << round.kill;
    }));
    if (c.change == Change::Grow) {
      EXPECT_EQ(image.type("CFG/NEW.SYS"), "new");
    }
    if (c.change == Change::Replace) {
      EXPECT_EQ(image.type("BIG.TXT"), "small");
    }
  }
}
