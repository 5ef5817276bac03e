// The FAT layer's pure parsers, case by case: the 8.3 name DOS makes of a name, the boot
// sector's geometry, and the intent record's text.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "dos/fat_directory.h"
#include "dos/fat_file_writer.h"
#include "dos/fat_volume.h"
#include "dos/intent_record.h"
#include "support/temporary_drive.h"

// The eleven bytes are the name padded with blanks to 8 and the extension padded to 3, without the
// dot. nullopt stands for a name that must be refused rather than mended.
TEST(FatParsers, ShortNameAsDosCutsIt) {
  struct Case {
    std::string given;
    std::optional<std::string> eleven;
  };
  for (const Case& c : {
           Case{"config.sys", "CONFIG  SYS"},
           Case{"AUTOEXECUTE.BATCH", "AUTOEXECBAT"},  // both parts cut
           Case{"README", "README     "},
           Case{"a.b", "A       B  "},
           Case{"NAME.", "NAME       "},
           Case{"\xE5X.TXT", "\x05X      TXT"},         // 0xE5 would mark it deleted
           Case{"\x82t\xE9.txt", "\x82T\xE9     TXT"},  // bytes past ASCII as they are
           Case{"", std::nullopt},
           Case{".TXT", std::nullopt},
           Case{"with space.txt", std::nullopt},
           Case{"A+B.TXT", std::nullopt},
           Case{"semi;colon", std::nullopt},
           Case{"tab\t.txt", std::nullopt},
       }) {
    SCOPED_TRACE(c.given);
    std::optional<std::array<unsigned char, 11>> name = dos::ShortNameOf(c.given);
    // Compared first, so that neither optional is read while empty. As an ASSERT it ends the whole
    // test, and the rows after a failing one are not run.
    ASSERT_EQ(name.has_value(), c.eleven.has_value());
    if (name) {
      EXPECT_EQ(std::string(name->begin(), name->end()), *c.eleven);
    }
  }
}

namespace {

// The defaults describe a sound FAT16 volume. The cases start from it, or from a FAT12 or FAT32
// variant, and spoil one field each.
struct Bpb {
  unsigned bytesPerSector = 512, sectorsPerCluster = 1, reserved = 1, fats = 2, rootEntries = 512,
           fatSectors = 64;
  std::uint32_t totalSectors = 16384;
  bool fat32 = false;
  std::uint32_t rootCluster = 2;
  std::uint32_t serial = 0x1234ABCD;
};

// Writes the low byte first, as FAT stores its numbers: 512 in two bytes becomes 00 02. Bits
// beyond `size` bytes are dropped.
void Put(std::string& s, std::size_t at, std::uint32_t value, int size) {
  for (int i = 0; i < size; ++i)
    s[at + static_cast<std::size_t>(i)] = static_cast<char>(value >> (8 * i));
}

// Lays the fields out at their places in a boot sector. Whatever is not set stays zero, including
// the last two bytes, so no case here depends on a signature at the end.
std::string Sector(const Bpb& b) {
  std::string s(512, '\0');
  s[0] = '\xEB';
  Put(s, 11, b.bytesPerSector, 2);
  s[13] = static_cast<char>(b.sectorsPerCluster);
  Put(s, 14, b.reserved, 2);
  s[16] = static_cast<char>(b.fats);
  Put(s, 17, b.rootEntries, 2);
  // The two-byte count can't hold 65536 or more. 16384 sectors go to offset 19, while 81920 go to
  // offset 32 and leave the short field zero.
  if (b.totalSectors < 65536)
    Put(s, 19, b.totalSectors, 2);
  else
    Put(s, 32, b.totalSectors, 4);
  // FAT32 keeps its FAT size at 36 and leaves the two-byte one at 22 zero, which tells its layout
  // from the older one. The serial moves as well, from 39 to 67, each time after the byte 0x29
  // that announces it.
  if (b.fat32) {
    Put(s, 36, b.fatSectors, 4);
    Put(s, 44, b.rootCluster, 4);
    s[66] = 0x29;
    Put(s, 67, b.serial, 4);
  } else {
    Put(s, 22, b.fatSectors, 2);
    s[38] = 0x29;
    Put(s, 39, b.serial, 4);
  }
  return s;
}

}  // namespace

TEST(FatParsers, BootSectorGeometryAndItsDamage) {
  // The root folder's 512 entries take 32 sectors and the two FATs 128, which with the reserved
  // sector leaves 16223 clusters, within FAT16's range.
  Bpb fat16;  // 16384 sectors: 16383 - 65 data sectors, over 4085 clusters
  Bpb fat12 = fat16;
  // The sizes of a 1.44 MB floppy: 2880 less 1 reserved, 18 FAT and 14 root folder sectors leaves
  // 2847 clusters, below the 4085 where FAT16 begins.
  fat12.totalSectors = 2880;
  fat12.fatSectors = 9;
  fat12.rootEntries = 224;
  Bpb fat32 = fat16;
  // 81920 less 32 reserved and 1280 FAT sectors leaves 80608 clusters, more than FAT16 can number.
  // The root folder is a cluster chain here, hence no root entries.
  fat32.fat32 = true;
  fat32.rootEntries = 0;
  fat32.totalSectors = 81920;
  fat32.fatSectors = 640;
  fat32.reserved = 32;
  struct Case {
    const char* name;
    Bpb bpb;
    std::optional<dos::FatKind> kind;
    const char* problem = "";
    // As long as the largest volume above, so that only the row that gives its own length can fail
    // for being truncated.
    std::uint64_t length = 512ull * 81920;
  };
  // Takes the volume by value, so each row spoils a copy and the next starts from a sound one.
  auto with = [](Bpb b, auto change) {
    change(b);
    return b;
  };
  for (const Case& c : {
           Case{"FAT12 floppy", fat12, dos::FatKind::Fat12},
           Case{"FAT16", fat16, dos::FatKind::Fat16},
           Case{"FAT32 by its layout", fat32, dos::FatKind::Fat32},
           Case{"sector of 1000 bytes", with(fat16, [](Bpb& b) { b.bytesPerSector = 1000; }),
                std::nullopt, "bytes per sector"},
           Case{"3 sectors a cluster", with(fat16, [](Bpb& b) { b.sectorsPerCluster = 3; }),
                std::nullopt, "sectors per cluster"},
           Case{"no reserved sector", with(fat16, [](Bpb& b) { b.reserved = 0; }), std::nullopt,
                "reserved sectors"},
           Case{"no FAT", with(fat16, [](Bpb& b) { b.fats = 0; }), std::nullopt, "number of FATs"},
           Case{"FAT16 without root folder", with(fat16, [](Bpb& b) { b.rootEntries = 0; }),
                std::nullopt, "root folder size"},
           Case{"FAT too small", with(fat16, [](Bpb& b) { b.fatSectors = 4; }), std::nullopt,
                "FAT too small"},
           Case{"FAT32 root outside", with(fat32, [](Bpb& b) { b.rootCluster = 1; }), std::nullopt,
                "root folder cluster"},
           Case{"longer than the image", fat16, std::nullopt, "truncated", 512ull * 1000},
       }) {
    SCOPED_TRACE(c.name);
    dos::GeometryRead read = dos::ReadBootSector(Sector(c.bpb), c.length);
    ASSERT_EQ(read.code == dos::FileError::None, c.kind.has_value()) << read.problem;
    if (c.kind) {
      EXPECT_EQ(read.value.kind, *c.kind);
      EXPECT_EQ(read.value.volumeId, 0x1234ABCDu);
      // The first FAT follows the reserved sectors: byte 512 for FAT12 and FAT16 here, byte 16384
      // for FAT32.
      EXPECT_EQ(read.value.fatOffset, c.bpb.reserved * 512ull);
      EXPECT_EQ(read.value.clusterBytes, 512u);
    } else {
      EXPECT_NE(read.problem.find(c.problem), std::string::npos) << read.problem;
    }
  }
  // A sector cut to 100 bytes must be refused even when the image is said to be long enough.
  EXPECT_NE(dos::ReadBootSector(Sector(fat16).substr(0, 100), 1 << 30).code, dos::FileError::None);
}

TEST(FatParsers, IntentRecordTextRoundTripAndDamage) {
  dos::IntentRecord record;
  record.partition = 5;
  record.fileSystemOffset = 11534336;
  record.fileSystemLength = 8388608;
  record.volumeId = 0xDEADBEEF;
  record.entryLocation = 16448;
  // The fills show up in the text as repeated hex pairs, such as "old 4141", which the damaged
  // cases below search for.
  record.oldEntry.fill(0x41);
  record.newEntry.fill(0xE5);
  record.newChain = {7, 8, 12};
  record.oldChain = {3};
  record.grownCluster = 20;
  record.grownAfter = 4;
  record.clearedSlots = {16384, 16416};
  const std::string text = dos::IntentRecordText(record);
  std::optional<dos::IntentRecord> back = dos::ParseIntentRecord(text);
  ASSERT_TRUE(back);
  // Comparing the texts covers each field that the text holds, without naming them one by one.
  EXPECT_EQ(dos::IntentRecordText(*back), text);
  EXPECT_EQ(back->partition, 5);
  EXPECT_EQ(back->volumeId, 0xDEADBEEFu);
  EXPECT_EQ(back->newChain, record.newChain);
  EXPECT_EQ(back->clearedSlots, record.clearedSlots);

  // Changes the first place where `from` stands. If the record's wording changes, the EXPECT names
  // the missing piece before replace() throws on the position npos.
  auto edited = [&](const std::string& from, const std::string& to) {
    std::string changed = text;
    std::size_t at = changed.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return changed.replace(at, from.size(), to);
  };
  struct Case {
    const char* name;
    std::string text;
    bool parses;
  };
  // The pieces quote numbers as the record writes them: 3735928559 is 0xDEADBEEF in decimal.
  // 4294967296 is one more than 32 bits can hold.
  for (const Case& c : {
           Case{"bytes after its end, left by a longer record", text + "newchain 99\n", true},
           Case{"empty chains", edited("newchain 7 8 12", "newchain"), true},
           Case{"cut short", text.substr(0, text.size() / 2), false},
           Case{"no end line", edited("end\n", ""), false},
           Case{"an older format", edited("intent 2", "intent 1"), false},
           Case{"a line twice", edited("oldchain 3", "oldchain 3\nentry 5"), false},
           Case{"a line missing", edited("grown 20 4\n", ""), false},
           Case{"an unknown line", edited("grown", "grew"), false},
           Case{"short hex", edited("old 4141", "old 41"), false},
           Case{"not hex", edited("old 4141", "old 41g1"), false},
           Case{"a cluster that is no number", edited("newchain 7", "newchain x7"), false},
           Case{"the file system cut short", edited(" 3735928559", ""), false},
           Case{"blanks of another kind between words", edited("entry 16448", "entry\t 16448"),
                true},
           Case{"a signed number", edited("entry 16448", "entry -16448"), false},
           Case{"a number with a letter after it", edited("entry 16448", "entry 16448k"), false},
           Case{"a number too large", edited("grown 20", "grown 4294967296"), false},
           Case{"a word after the last number", edited("grown 20 4", "grown 20 4 5"), false},
       }) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(dos::ParseIntentRecord(c.text).has_value(), c.parses);
  }

  // A change handed over, then the one in hand; bytes left after the last are no third.
  dos::IntentRecord handed = record;
  handed.handed = "run-1 65024.11.10485760.17989.32041@1048576";
  handed.handedFrom = "65024.11.10485760.17989.31000@1048576";
  const std::string two = dos::IntentRecordsText({handed, record});
  // `text` is a whole record by itself, yet the result must have two: the second was not handed
  // over, so reading ends with it.
  std::optional<dos::IntentRecords> both = dos::ParseIntentRecords(two + text);
  ASSERT_TRUE(both);
  ASSERT_EQ(both->size(), 2u);
  EXPECT_EQ(both->front().handed, handed.handed);
  EXPECT_EQ(both->front().handedFrom, handed.handedFrom);
  EXPECT_EQ(dos::IntentRecordsText(*both), two);
  std::optional<dos::IntentRecords> noLastLineEnd = dos::ParseIntentRecords(edited("end\n", "end"));
  ASSERT_TRUE(noLastLineEnd);
  EXPECT_EQ(noLastLineEnd->size(), 1u);
  EXPECT_FALSE(dos::ParseIntentRecord(two));  // one record is asked for
  // Taking off the last record leaves only the handed one, which must not pass without the change
  // that follows it.
  EXPECT_FALSE(dos::ParseIntentRecords(two.substr(0, two.size() - text.size())));  // cut short
}

// The stamps a run hands its copies, as many blanks of any kind between them as there are.
TEST(FatParsers, LookedAtStampsSplitAtBlanks) {
  EXPECT_EQ(dos::LookedAtStamps(""), std::vector<std::string>{});
  EXPECT_EQ(dos::LookedAtStamps("  \t "), std::vector<std::string>{});
  EXPECT_EQ(dos::LookedAtStamps("1.2.3"), std::vector<std::string>{"1.2.3"});
  // Blanks at either end and runs of them in the middle must not produce empty stamps.
  EXPECT_EQ(dos::LookedAtStamps(" a.1@0\tb.2@512  c \n"),
            (std::vector<std::string>{"a.1@0", "b.2@512", "c"}));
}

// A record kept in a file reads back whole, one of a block and one of many blocks (a long
// chain), also where the file holds a longer one's bytes after it.
TEST(FatParsers, IntentRecordsReadBackFromTheirFile) {
  TemporaryDrive folder;
  std::string path = folder.path("record");
  dos::IntentRecord record;
  record.oldChain = {3};
  // 3000 clusters of four digits, each with a blank, make about 15000 bytes of text, well over the
  // 8192 checked at the end.
  for (std::uint32_t cluster = 5001; cluster <= 8000; ++cluster) record.newChain.push_back(cluster);
  // The long chain has to be saved first, so that the short record is written over a longer one.
  // In the other order nothing would be left behind it, and resize() would add zeros instead of
  // cutting.
  for (std::size_t chain : {std::size_t{3000}, std::size_t{1}}) {
    SCOPED_TRACE(chain);
    record.newChain.resize(chain);
    ASSERT_TRUE(dos::SaveIntentRecords(path, {record}, false));
    dos::IntentsLoaded loaded = dos::LoadIntentRecords(path);
    ASSERT_EQ(loaded.code, dos::FileError::None);
    ASSERT_EQ(loaded.value.size(), 1u);
    EXPECT_EQ(loaded.value.front().newChain, record.newChain);
  }
  EXPECT_GT(std::filesystem::file_size(path), 8192u);  // the long one's blocks stay behind
}
