#include "dos/image_drive.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>

#include "dos/fat_image_fixture.h"
#include "dos/intent_record.h"

using dos::FileError;
using dos::ImageDrive;
using dos::ReplaceOutcome;

namespace {

const ImageKind kKinds[] = {
    {"Fat12Floppy", 12, 0, 1440},
    {"Fat16Whole", 16, 0, 16 * 1024},
    {"Fat32Whole", 32, 0, 40 * 1024, false, 1},
    {"Fat16Partitioned", 16, 1, 16 * 1024},
    {"Fat32Partitioned", 32, 1, 40 * 1024, false, 1},
    {"Fat16ThirdPartition", 16, 3, 8 * 1024, false, 1},
    {"Fat16FixedVhd", 16, 1, 8 * 1024, true, 1},
};

dos::DrivePath Components(const std::string& path) {
  dos::DrivePath parts;
  std::istringstream in(path);
  for (std::string part; std::getline(in, part, '/');) parts.push_back(part);
  return parts;
}

std::unique_ptr<ImageDrive> OpenDrive(const FatImage& image) {
  std::string problem;
  std::unique_ptr<ImageDrive> drive = ImageDrive::Open(image.driveValue(), problem);
  EXPECT_TRUE(drive) << problem;
  return drive;
}

// Read in odd-sized blocks, as the text reader and copy do.
std::string ReadFile(const dos::Drive& drive, const std::string& path, FileError* error = nullptr) {
  FileError failure = FileError::None;
  std::unique_ptr<dos::ReadableFile> file = drive.openForReading(Components(path), failure);
  if (error) *error = failure;
  if (!file) return "(not readable)";
  std::string content;
  unsigned char block[13];
  for (long got; (got = file->read(block, sizeof block, failure)) > 0;)
    content.append(reinterpret_cast<char*>(block), static_cast<std::size_t>(got));
  return content;
}

ReplaceOutcome Replace(const dos::Drive& drive, const std::string& path, const std::string& content,
                       bool verify = false) {
  ReplaceOutcome outcome = ReplaceOutcome::Done;
  std::unique_ptr<dos::Replacement> replacement = drive.beginReplace(Components(path), outcome);
  if (!replacement) return outcome;
  for (std::size_t at = 0; at < content.size(); at += 7) {
    std::size_t size = std::min<std::size_t>(7, content.size() - at);
    outcome = replacement->write(reinterpret_cast<const unsigned char*>(content.data() + at), size);
    if (outcome != ReplaceOutcome::Done) return outcome;
  }
  return replacement->commit(verify);
}

std::string Pattern(std::size_t size, char seed) {
  std::string text;
  for (std::size_t i = 0; text.size() < size; ++i)
    text += std::string("line ") + seed + std::to_string(i) + "\r\n";
  text.resize(size);
  return text;
}

class ImageDriveKinds : public ::testing::TestWithParam<ImageKind> {};

}  // namespace

TEST_P(ImageDriveKinds, ReadsReplacesAndCreatesAsMtoolsAndFsckSeeIt) {
  FatImage image(GetParam());
  image.put("CONFIG.SYS", "DEVICE=HIMEM.SYS\r\n");
  image.put("AUTOEXEC.BAT", Pattern(9000, 'a'));
  image.put("WINDOWS/WIN.INI", "[windows]\r\n");
  image.put("Long File Name.txt", "long");
  std::string bigConfig = Pattern(70000, 'c');
  {
    std::unique_ptr<ImageDrive> drive = OpenDrive(image);
    ASSERT_TRUE(drive);
    EXPECT_EQ(ReadFile(*drive, "config.sys"), "DEVICE=HIMEM.SYS\r\n");
    EXPECT_EQ(ReadFile(*drive, "AUTOEXEC.BAT"), Pattern(9000, 'a'));
    EXPECT_EQ(ReadFile(*drive, "Windows/win.ini"), "[windows]\r\n");
    EXPECT_EQ(ReadFile(*drive, "LONG FILE NAME.TXT"), "long");
    EXPECT_EQ(ReadFile(*drive, "LONGFI~1.TXT"), "long");
    EXPECT_EQ(Replace(*drive, "CONFIG.SYS", bigConfig, true), ReplaceOutcome::Done);
    EXPECT_EQ(Replace(*drive, "AUTOEXEC.BAT", "", false), ReplaceOutcome::Done);
    EXPECT_EQ(Replace(*drive, "windows/system.ini", "[boot]\r\n"), ReplaceOutcome::Done);
    EXPECT_EQ(Replace(*drive, "Long File Name.txt", "changed"), ReplaceOutcome::Done);
    EXPECT_EQ(ReadFile(*drive, "CONFIG.SYS"), bigConfig);
  }
  // Made in upper case, with no long name: mtools would show a long one as it is spelled.
  EXPECT_NE(image.list().find("::/WINDOWS/SYSTEM.INI\n"), std::string::npos) << image.list();
  EXPECT_EQ(image.fsckProblems(), "");
  EXPECT_EQ(image.type("CONFIG.SYS"), bigConfig);
  EXPECT_EQ(image.type("AUTOEXEC.BAT"), "");
  EXPECT_EQ(image.type("WINDOWS/SYSTEM.INI"), "[boot]\r\n");
  EXPECT_EQ(image.type("WINDOWS/WIN.INI"), "[windows]\r\n");
  EXPECT_EQ(image.type("Long File Name.txt"), "changed");
  EXPECT_FALSE(std::filesystem::exists(dos::IntentRecordPath(image.path())));
}

INSTANTIATE_TEST_SUITE_P(Images, ImageDriveKinds, ::testing::ValuesIn(kKinds),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(ImageDrive, FullFolderGrowsByAClusterAndAFullRootRefusesNewFiles) {
  // 512-byte clusters: 16 entries a cluster, so a few dozen files fill several.
  FatImage image({"Fat16", 16, 1, 8 * 1024, false, 1});
  image.makeFolder("CFG");
  for (int i = 0; i < 30; ++i) image.put("CFG/F" + std::to_string(i) + ".TXT", "x");
  {
    std::unique_ptr<ImageDrive> drive = OpenDrive(image);
    ASSERT_TRUE(drive);
    // "." and ".." and 30 files: the 32nd slot is the last of two clusters.
    for (int i = 30; i < 40; ++i)
      ASSERT_EQ(Replace(*drive, "CFG/N" + std::to_string(i) + ".TXT", std::to_string(i)),
                ReplaceOutcome::Done);
  }
  EXPECT_EQ(image.fsckProblems(), "");
  for (int i = 30; i < 40; ++i)
    EXPECT_EQ(image.type("CFG/N" + std::to_string(i) + ".TXT"), std::to_string(i));
  EXPECT_EQ(image.type("CFG/F0.TXT"), "x");

  FatImage small({"Fat12", 12, 0, 360});
  for (int i = 0; i < 112; ++i) small.put("R" + std::to_string(i), "");
  std::string before = small.bytes();
  {
    std::unique_ptr<ImageDrive> drive = OpenDrive(small);
    ASSERT_TRUE(drive);
    EXPECT_EQ(Replace(*drive, "ONEMORE.TXT", "x"), ReplaceOutcome::CreationError);
  }
  EXPECT_EQ(small.bytes(), before);
}

TEST(ImageDrive, ReadOnlyAttributeIsAccessDeniedAndNothingChanges) {
  FatImage image({"Fat16", 16, 0, 8 * 1024, false, 1});
  image.put("CONFIG.SYS", "old");
  image.setReadOnly("CONFIG.SYS");
  std::string before = image.bytes();
  {
    std::unique_ptr<ImageDrive> drive = OpenDrive(image);
    ASSERT_TRUE(drive);
    EXPECT_TRUE(drive->attributes({"CONFIG.SYS"}).readOnly);
    EXPECT_EQ(Replace(*drive, "CONFIG.SYS", "new"), ReplaceOutcome::AccessDenied);
  }
  EXPECT_EQ(image.bytes(), before);
}

TEST(ImageDrive, FullDiskIsNoSpaceAndTheOldFileStays) {
  FatImage image({"Fat12", 12, 0, 360});
  image.put("CONFIG.SYS", "old");
  {
    std::unique_ptr<ImageDrive> drive = OpenDrive(image);
    ASSERT_TRUE(drive);
    EXPECT_EQ(Replace(*drive, "CONFIG.SYS", Pattern(400 * 1024, 'z')), ReplaceOutcome::NoSpace);
  }
  EXPECT_EQ(image.fsckProblems(), "");
  EXPECT_EQ(image.type("CONFIG.SYS"), "old");
}

namespace {

int writesBeforeKill = 0;

void KillAtTheChosenWrite() {
  if (--writesBeforeKill == 0) raise(SIGKILL);
}

struct KillCase {
  ImageKind kind;
  std::string path;  // the file written; "CFG/..." where the folder is full
  bool exists;
};

}  // namespace

// The run is killed after its first write into the image or its record, then after its
// second, and so on until it gets through: every time the file is old or new in full, and
// after the next run opened the image, fsck.fat finds nothing wrong.
TEST(ImageDrive, KilledAfterAnyWriteTheNextRunSettlesIt) {
  for (const KillCase& c : {
           KillCase{{"Fat16", 16, 1, 8 * 1024, false, 1}, "CONFIG.SYS", true},
           KillCase{{"Fat12", 12, 0, 1440}, "CONFIG.SYS", true},
           KillCase{{"Fat32", 32, 1, 40 * 1024, false, 1}, "CFG/NEW.SYS", false},
           KillCase{{"Fat16", 16, 0, 8 * 1024, false, 1}, "CFG/NEW.SYS", false},
       }) {
    SCOPED_TRACE(std::string(c.kind.label) + " " + c.path);
    FatImage image(c.kind);
    std::string oldContent = Pattern(3000, 'o'), newContent = Pattern(5000, 'n');
    image.put("CONFIG.SYS", oldContent);
    image.makeFolder("CFG");
    for (int i = 0; i < 14; ++i) image.put("CFG/F" + std::to_string(i), "x");  // 16 slots
    const std::string pristine = image.bytes();
    bool finished = false;
    for (int kill = 1; !finished && kill < 100; ++kill) {
      image.setBytes(pristine);
      std::filesystem::remove(dos::IntentRecordPath(image.path()));
      pid_t child = fork();
      if (child == 0) {
        std::string problem;
        std::unique_ptr<ImageDrive> drive = ImageDrive::Open(image.driveValue(), problem);
        writesBeforeKill = kill;
        dos::SetAfterImageWrite(KillAtTheChosenWrite);
        _exit(drive && Replace(*drive, c.path, newContent) == ReplaceOutcome::Done ? 0 : 1);
      }
      int status = 0;
      waitpid(child, &status, 0);
      finished = WIFEXITED(status);
      ASSERT_TRUE(finished ? WEXITSTATUS(status) == 0 : WTERMSIG(status) == SIGKILL) << kill;
      std::string now = image.type(c.path);
      if (c.exists)
        EXPECT_TRUE(now == oldContent || now == newContent) << "kill " << kill << ": " << now;
      else
        EXPECT_TRUE(now == newContent || now.rfind("(mtype failed", 0) == 0) << "kill " << kill;
      EXPECT_EQ(image.type("CFG/F13"), "x");
      OpenDrive(image);  // the next run
      EXPECT_FALSE(std::filesystem::exists(dos::IntentRecordPath(image.path()))) << kill;
      EXPECT_EQ(image.fsckProblems(), "") << "kill " << kill;
      if (finished) {
        EXPECT_EQ(image.type(c.path), newContent);
      }
    }
    EXPECT_TRUE(finished);
  }
}
