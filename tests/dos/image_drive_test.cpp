#include "dos/image_drive.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "dos/fat_check.h"
#include "dos/fat_file_writer.h"
#include "dos/fat_folder_index.h"
#include "dos/fat_image_fixture.h"
#include "dos/image_file.h"
#include "dos/intent_record.h"
#include "dos/killed_after_each_write.h"
#include "support/drive_content.h"
#include "support/same_bytes.h"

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
    {"Fat16DynamicVhdWhole", 16, 0, 8 * 1024, false, 1, Vhd::Dynamic},
    {"Fat32DynamicVhdPartitioned", 32, 1, 40 * 1024, false, 1, Vhd::Dynamic},
    {"Fat16DifferencingVhd", 16, 1, 8 * 1024, false, 1, Vhd::Differencing},
};

std::string HostFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

dos::DrivePath Components(const std::string& path) {
  dos::DrivePath parts;
  std::istringstream in(path);
  for (std::string part; std::getline(in, part, '/');) parts.push_back(part);
  return parts;
}

// `problem`, when given, gets what the drive says as it opens.
std::unique_ptr<ImageDrive> OpenDrive(const FatImage& image, std::string* problem = nullptr) {
  dos::Opened<ImageDrive> opened = ImageDrive::Open(image.driveValue());
  EXPECT_TRUE(opened.value) << opened.problem;
  if (problem) *problem = opened.problem;
  return std::move(opened.value);
}

// Read in odd-sized blocks, as the text reader and copy do.
// `problem`, when given, gets what the drive says beside the outcome.
std::string ReadFile(const dos::Drive& drive, const std::string& path, FileError* error = nullptr,
                     std::string* problem = nullptr) {
  dos::OpenResult opened = drive.openForReading(Components(path));
  if (problem) *problem += opened.problem;
  if (error) *error = opened.code;
  if (!opened.value) return "(not readable)";
  dos::DriveResult<FileError, std::string> read = ReadToEnd(*opened.value, 13);
  if (error) *error = read.code;
  std::string content = std::move(read.value);
  return content;
}

ReplaceOutcome Replace(const dos::Drive& drive, const std::string& path, const std::string& content,
                       bool verify = false, std::string* problem = nullptr) {
  dos::BeginResult begun = drive.beginReplace(Components(path));
  ReplaceOutcome outcome = begun.code;
  std::string said = begun.problem;
  if (dos::Replacement* replacement = begun.value.get()) {
    for (std::size_t at = 0; at < content.size() && outcome == ReplaceOutcome::Done; at += 7) {
      std::size_t size = std::min<std::size_t>(7, content.size() - at);
      outcome =
          replacement->write(reinterpret_cast<const unsigned char*>(content.data() + at), size);
    }
    if (outcome == ReplaceOutcome::Done) {
      dos::ReplaceResult committed = replacement->commit(verify);
      outcome = committed.code;
      if (!committed.problem.empty()) said = committed.problem;
    }
  }
  if (problem) *problem += said;
  return outcome;
}

FileError Remove(const dos::Drive& drive, const dos::DrivePath& path) {
  return drive.remove(path).code;
}

// The image's reads a look-up of `path` makes.
long ReadsFor(const dos::Drive& drive, const std::string& path, bool exists) {
  long before = dos::ImageReadCount();
  EXPECT_EQ(drive.attributes(Components(path)).exists, exists) << path;
  return dos::ImageReadCount() - before;
}

// Another program's `write`, seen in the image's stamp as the drive reads it: on a coarse
// clock a write in the tick of the one before leaves the times as they were, so the image is
// touched until the clock has moved on.
void WriteAsAnotherProgram(const FatImage& image, const std::function<void()>& write) {
  std::string before = dos::HostStampOf(image.path());
  write();
  while (dos::HostStampOf(image.path()) == before)
    ASSERT_EQ(utimensat(AT_FDCWD, image.path().c_str(), nullptr, 0), 0);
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
  const bool differencing = GetParam().vhd == Vhd::Differencing;
  const std::string parent = differencing ? HostFile(image.parentPath()) : "";
  {
    std::unique_ptr<ImageDrive> drive = OpenDrive(image);
    ASSERT_TRUE(drive);
    EXPECT_EQ(ReadFile(*drive, "config.sys"), "DEVICE=HIMEM.SYS\r\n");
    EXPECT_TRUE(SameBytes(ReadFile(*drive, "AUTOEXEC.BAT"), Pattern(9000, 'a')));
    EXPECT_EQ(ReadFile(*drive, "Windows/win.ini"), "[windows]\r\n");
    // Names as DOS takes them: cut to 8.3 and matched against the 8.3 names only.
    EXPECT_EQ(ReadFile(*drive, "LONGFI~1.TXT"), "long");
    EXPECT_EQ(ReadFile(*drive, "Long File Name.txt"), "(not readable)");
    EXPECT_EQ(ReadFile(*drive, "autoexecute.batch"), Pattern(9000, 'a'));
    EXPECT_EQ(Replace(*drive, "CONFIG.SYS", bigConfig, true), ReplaceOutcome::Done);
    EXPECT_EQ(Replace(*drive, "AUTOEXEC.BAT", "", false), ReplaceOutcome::Done);
    EXPECT_EQ(Replace(*drive, "windows/system.ini", "[boot]\r\n"), ReplaceOutcome::Done);
    EXPECT_EQ(Replace(*drive, "longfi~1.txt", "changed"), ReplaceOutcome::Done);
    EXPECT_TRUE(SameBytes(ReadFile(*drive, "CONFIG.SYS"), bigConfig));
  }
  // Made in upper case, with no long name: mtools would show a long one as it is spelled.
  EXPECT_NE(image.list().find("::/WINDOWS/SYSTEM.INI\n"), std::string::npos) << image.list();
  EXPECT_EQ(image.fsckProblems(), "");
  EXPECT_TRUE(SameBytes(image.type("CONFIG.SYS"), bigConfig));
  EXPECT_EQ(image.type("AUTOEXEC.BAT"), "");
  EXPECT_EQ(image.type("WINDOWS/SYSTEM.INI"), "[boot]\r\n");
  EXPECT_EQ(image.type("WINDOWS/WIN.INI"), "[windows]\r\n");
  EXPECT_EQ(image.type("Long File Name.txt"), "changed");
  EXPECT_FALSE(dos::IntentPending(image.recordPath()));
  if (GetParam().vhd != Vhd::None) {
    EXPECT_EQ(image.vhdProblems(), "");
  }
  if (differencing) {
    EXPECT_TRUE(SameBytes(HostFile(image.parentPath()), parent));
  }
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
    EXPECT_TRUE(SameBytes(image.type("CFG/N" + std::to_string(i) + ".TXT"), std::to_string(i)));
  EXPECT_EQ(image.type("CFG/F0.TXT"), "x");

  FatImage small({"Fat12", 12, 0, 360});
  for (int i = 0; i < 112; ++i) small.put("R" + std::to_string(i), "");
  std::string before = small.bytes();
  {
    std::unique_ptr<ImageDrive> drive = OpenDrive(small);
    ASSERT_TRUE(drive);
    EXPECT_EQ(Replace(*drive, "ONEMORE.TXT", "x"), ReplaceOutcome::CreationError);
  }
  EXPECT_TRUE(SameBytes(small.bytes(), before));
}

// A deleted entry in front of live ones is reused; the entries after it stay.
TEST(ImageDrive, NewFileInADeletedSlotKeepsTheEntriesAfterIt) {
  FatImage image({"Fat16", 16, 0, 8 * 1024, false, 1});
  for (const char* name : {"A.TXT", "B.TXT", "C.TXT", "D.TXT"})
    image.put(std::string("CFG/") + name, name);
  image.erase("CFG/B.TXT");
  {
    std::unique_ptr<ImageDrive> drive = OpenDrive(image);
    ASSERT_TRUE(drive);
    EXPECT_EQ(Replace(*drive, "CFG/NEW.TXT", "new"), ReplaceOutcome::Done);
  }
  EXPECT_EQ(image.list(), "::/CFG/\n::/CFG/A.TXT\n::/CFG/NEW.TXT\n::/CFG/C.TXT\n::/CFG/D.TXT\n");
  EXPECT_EQ(image.type("CFG/D.TXT"), "D.TXT");
  EXPECT_EQ(image.fsckProblems(), "");
}

// FAT32's next-free hint points past the last free cluster: the search goes round to the
// clusters below it.
TEST(ImageDrive, Fat32FreeClusterSearchWrapsBelowTheHint) {
  FatImage image({"Fat32", 32, 0, 40 * 1024, false, 1});
  std::uint32_t clusters = 0, fsInfo = 0;
  {
    auto [code, volume, problem] = dos::FatVolume::Open(dos::ImageFile::Open(image.path()).value);
    ASSERT_TRUE(volume) << problem;
    clusters = volume->geometry().clusterCount;
    fsInfo = volume->geometry().fsInfoSector;
  }
  ASSERT_NE(fsInfo, 0u);
  image.put("LOW.TXT", "low");  // cluster 3, after the root folder
  image.put("FILL.BIN", std::string((clusters - 2) * 512ull, 'f'));  // every other one
  image.erase("LOW.TXT");
  std::string bytes = image.bytes();
  std::uint32_t last = clusters + 1;
  for (int i = 0; i < 4; ++i) bytes[fsInfo * 512 + 492 + i] = static_cast<char>(last >> (8 * i));
  image.setBytes(bytes);
  {
    std::unique_ptr<ImageDrive> drive = OpenDrive(image);
    ASSERT_TRUE(drive);
    EXPECT_EQ(Replace(*drive, "NEW.TXT", "new"), ReplaceOutcome::Done);
    EXPECT_EQ(Replace(*drive, "MORE.TXT", "more"), ReplaceOutcome::NoSpace);
  }
  EXPECT_EQ(image.type("NEW.TXT"), "new");
  EXPECT_EQ(image.fsckProblems(), "");
}

// Folders and the FAT are kept in memory between look-ups; what another program writes
// meanwhile (here mtools, as a vorlcmd run between two looks of vorlset) is seen all the same.
TEST(ImageDrive, ADriveKeptOpenSeesWhatAnotherProgramWrote) {
  FatImage image({"Fat16", 16, 1, 8 * 1024, false, 1});
  image.makeFolder("CFG");
  image.put("CFG/A.TXT", "first");
  std::unique_ptr<ImageDrive> drive = OpenDrive(image);
  ASSERT_TRUE(drive);
  EXPECT_EQ(ReadFile(*drive, "CFG/A.TXT"), "first");
  EXPECT_FALSE(drive->attributes(Components("CFG/B.TXT")).exists);
  image.put("CFG/A.TXT", Pattern(5000, 'a'));  // a longer chain, elsewhere
  image.put("CFG/B.TXT", "second");
  EXPECT_EQ(ReadFile(*drive, "CFG/A.TXT"), Pattern(5000, 'a'));
  EXPECT_TRUE(drive->attributes(Components("CFG/B.TXT")).exists);
  // Once it has written, the drive holds the image's write lock to the end: nobody else may.
  EXPECT_EQ(Replace(*drive, "CFG/C.TXT", "third"), ReplaceOutcome::Done);
  EXPECT_EQ(Replace(*drive, "CFG/E.TXT", "fifth"), ReplaceOutcome::Done);
  EXPECT_EQ(ReadFile(*drive, "CFG/C.TXT"), "third");
  drive.reset();
  EXPECT_EQ(image.fsckProblems(), "");
  for (auto [name, content] : {std::pair{"B", "second"}, {"C", "third"}, {"E", "fifth"}})
    EXPECT_EQ(image.type(std::string("CFG/") + name + ".TXT"), content) << name;
}

// Held for the run, a drive keeps what it read between calls until a command of the run has run
// or another program has written to the image.
TEST(ImageDrive, AHeldDriveReadsAgainAfterACommandOrAnotherProgramsWrite) {
  FatImage image({"Fat16", 16, 1, 8 * 1024, false, 1});
  image.put("CFG/A.TXT", "first");
  std::unique_ptr<ImageDrive> drive = OpenDrive(image);
  ASSERT_TRUE(drive);
  ASSERT_EQ(drive->holdForThisRun().state, dos::Hold::State::Held);
  EXPECT_GT(ReadsFor(*drive, "CFG/A.TXT", true), 0);
  EXPECT_EQ(ReadsFor(*drive, "CFG/A.TXT", true), 0);
  drive->forgetWhatWasRead();  // as after each command
  EXPECT_GT(ReadsFor(*drive, "CFG/A.TXT", true), 0);
  EXPECT_EQ(ReadsFor(*drive, "CFG/A.TXT", true), 0);
  WriteAsAnotherProgram(image, [&] { image.put("CFG/B.TXT", "written by DOS"); });
  EXPECT_GT(ReadsFor(*drive, "CFG/B.TXT", true), 0);
}

namespace {

// A new folder of `count` files F00000.TXT ... put there by mcopy in one run, each holding
// what `content` gives for its number and name. What went wrong, or "".
std::string PutFilesIn(FatImage& image, const std::string& folder, int count,
                       const std::function<std::string(int, const std::string&)>& content) {
  TemporaryDrive files;
  std::vector<std::string> mcopy = {"mcopy", "-i", image.path()};
  for (int i = 0; i < count; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "F%05d.TXT", i);
    std::ofstream(files.path(name)) << content(i, name);
    mcopy.push_back(files.path(name));
  }
  mcopy.push_back("::/" + folder);
  image.makeFolder(folder);
  ToolResult copied = RunTool(files.root(), mcopy);
  return copied.status == 0 ? "" : copied.output;
}

}  // namespace

// A held drive keeps what it read of a folder, by name: once a name was missed, look-ups of any
// of ten thousand entries read nothing, and still see what another program or the drive itself
// changed there since.
TEST(ImageDrive, AHeldDriveFindsNamesInABigFolderWithoutReadingItAgain) {
  FatImage image({"Fat16", 16, 0, 8 * 1024, false, 1});
  ASSERT_EQ(PutFilesIn(image, "BIG", 10000,
                       [](int i, const std::string&) { return i == 7777 ? "seven" : ""; }),
            "");
  image.put("BIG/LAST.TXT", "last");
  std::unique_ptr<ImageDrive> drive = OpenDrive(image);
  ASSERT_TRUE(drive);
  ASSERT_EQ(drive->holdForThisRun().state, dos::Hold::State::Held);
  long slots = dos::FatFolderIndex::SlotsRead();
  EXPECT_TRUE(drive->attributes(Components("BIG/F00002.TXT")).exists);
  EXPECT_LT(dos::FatFolderIndex::SlotsRead() - slots, 10);  // as far as the name only
  EXPECT_FALSE(drive->attributes(Components("BIG/NONE.TXT")).exists);
  EXPECT_GT(dos::FatFolderIndex::SlotsRead() - slots, 10000);
  for (const char* path : {"BIG/last.txt", "BIG/F09999.TXT", "BIG/F00000.TXT", "BIG/F07777.TXT"})
    EXPECT_EQ(ReadsFor(*drive, path, true), 0) << path;
  EXPECT_EQ(ReadsFor(*drive, "BIG/F10000.TXT", false), 0);
  EXPECT_EQ(ReadFile(*drive, "BIG/F07777.TXT"), "seven");
  EXPECT_EQ(ReadFile(*drive, "BIG/LAST.TXT"), "last");
  EXPECT_NE(drive->attributes(Components("BIG/F07777.TXT")).identity.key,
            drive->attributes(Components("BIG/F07778.TXT")).identity.key);

  WriteAsAnotherProgram(image, [&] {
    image.put("BIG/OTHER.TXT", "written by DOS");
    image.erase("BIG/F00001.TXT");
  });
  EXPECT_TRUE(drive->attributes(Components("BIG/OTHER.TXT")).exists);
  EXPECT_FALSE(drive->attributes(Components("BIG/F00001.TXT")).exists);
  EXPECT_EQ(ReadFile(*drive, "BIG/OTHER.TXT"), "written by DOS");

  EXPECT_EQ(Replace(*drive, "BIG/OWN.TXT", "ours"), ReplaceOutcome::Done);
  EXPECT_EQ(ReadFile(*drive, "BIG/OWN.TXT"), "ours");
  EXPECT_EQ(Remove(*drive, Components("BIG/F07777.TXT")), FileError::None);
  EXPECT_FALSE(drive->attributes(Components("BIG/F07777.TXT")).exists);
  drive.reset();
  EXPECT_EQ(image.fsckProblems(), "");
}

// A held drive's look-ups that each go one name further read each slot once, in a folder whose
// clusters are one sector and in the fixed root folder: none is read twice or passed over.
TEST(ImageDrive, LookUpsOneNameFurtherReadEachSlotOnce) {
  FatImage image({"Fat16", 16, 0, 8 * 1024, false, 1});
  ASSERT_EQ(PutFilesIn(image, "BIG", 40, [](int, const std::string& name) { return name; }), "");
  for (int i = 0; i < 40; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "R%05d.TXT", i);
    image.put(name, name);
  }
  std::unique_ptr<ImageDrive> drive = OpenDrive(image);
  ASSERT_TRUE(drive);
  ASSERT_EQ(drive->holdForThisRun().state, dos::Hold::State::Held);
  ASSERT_TRUE(drive->attributes(Components("BIG")).exists);
  for (const char* folder : {"BIG/F", "R"}) {
    SCOPED_TRACE(folder);
    long slots = dos::FatFolderIndex::SlotsRead();
    for (int i = 0; i < 40; ++i) {
      char name[24];
      std::snprintf(name, sizeof name, "%s%05d.TXT", folder, i);
      std::string file = name;
      EXPECT_EQ(ReadFile(*drive, name), file.substr(file.rfind('/') + 1)) << name;
    }
    long read = dos::FatFolderIndex::SlotsRead() - slots;
    EXPECT_LE(read, 45);  // the 40 and what lies before them
    EXPECT_GE(read, 40);
  }
}

// A copy finds its source and its destination once each: in a folder of thousands, opening or
// beginning the replacement with the look-up reads the folder once, where a look-up and then
// the open read it twice; what they find and open is the same.
TEST(ImageDrive, FindingAndOpeningReadsABigFolderOnce) {
  FatImage image({"Fat16", 16, 0, 8 * 1024, false, 1});
  ASSERT_EQ(PutFilesIn(image, "BIG", 10000,
                       [](int i, const std::string&) { return i == 9999 ? "last" : ""; }),
            "");
  std::unique_ptr<ImageDrive> drive = OpenDrive(image);
  ASSERT_TRUE(drive);
  const dos::DrivePath path = Components("BIG/F09999.TXT");
  const dos::Drive& asAnyDrive = *drive;
  auto readsOf = [](const auto& call) {
    long before = dos::ImageReadCount();
    call();
    return dos::ImageReadCount() - before;
  };
  dos::FoundToRead once, twice;
  long onceReads = readsOf([&] { once = drive->findAndOpen(path, dos::OtherHostName::Skipped); });
  long twiceReads = readsOf(
      [&] { twice = asAnyDrive.dos::Drive::findAndOpen(path, dos::OtherHostName::Skipped); });
  EXPECT_GT(onceReads, 4);  // the folder's clusters, a few at a time
  EXPECT_LT(onceReads * 3, twiceReads * 2) << onceReads << " " << twiceReads;
  ASSERT_TRUE(once.opened.value && twice.opened.value);
  EXPECT_EQ(once.found.identity, twice.found.identity);
  unsigned char block[8] = {};
  EXPECT_EQ(once.opened.value->read(block, sizeof block).value, 4u);
  once.opened.value.reset();
  twice.opened.value.reset();

  // Begun on two drives as they opened, the first let go of unwritten.
  dos::FoundToReplace begun;
  long beginReads = readsOf([&] { begun = drive->findAndBeginReplace(path, {}); });
  ASSERT_TRUE(begun.begun.value);
  dos::FileIdentity found = begun.found.identity;
  begun.begun.value.reset();
  drive.reset();
  drive = OpenDrive(image);
  ASSERT_TRUE(drive);
  const dos::Drive& again = *drive;
  long defaultReads = readsOf([&] { begun = again.dos::Drive::findAndBeginReplace(path, {}); });
  ASSERT_TRUE(begun.begun.value);
  EXPECT_EQ(begun.found.identity, found);
  EXPECT_LT(beginReads, defaultReads) << beginReads << " " << defaultReads;
  const std::string content = "new last";
  EXPECT_EQ(begun.begun.value->write(reinterpret_cast<const unsigned char*>(content.data()),
                                     content.size()),
            ReplaceOutcome::Done);
  EXPECT_EQ(begun.begun.value->commit(true).code, ReplaceOutcome::Done);
  begun.begun.value.reset();
  EXPECT_FALSE(drive->findAndBeginReplace(path, found).begun.value);  // not that one
  drive.reset();
  EXPECT_EQ(image.type("BIG/F09999.TXT"), "new last");
  EXPECT_EQ(image.fsckProblems(), "");
}

// A look-up finds the first file of a name, never a volume label with the same 11 bytes before
// it: with few look-ups of a folder and with many, held or not.
TEST(ImageDrive, ALookUpPassesALabelThatSpellsAFilesName) {
  FatImage image({"Fat16", 16, 0, 8 * 1024, false, 1});
  image.put("LABEL.TXT", "");
  image.put("HEALTHY.TXT", "healthy");
  std::string bytes = image.bytes();
  std::size_t label = bytes.find("LABEL   TXT");
  ASSERT_NE(label, std::string::npos);
  bytes.replace(label, 11, "HEALTHY TXT");
  bytes[label + 11] = 0x08;
  image.setBytes(bytes);
  for (bool held : {false, true}) {
    SCOPED_TRACE(held ? "held" : "not held");
    std::unique_ptr<ImageDrive> drive = OpenDrive(image);
    ASSERT_TRUE(drive);
    if (held) {
      ASSERT_EQ(drive->holdForThisRun().state, dos::Hold::State::Held);
    }
    for (int i = 0; i < 8; ++i) {
      EXPECT_EQ(ReadFile(*drive, "HEALTHY.TXT"), "healthy") << i;
      EXPECT_FALSE(drive->attributes(Components("NONE.TXT")).exists);
    }
  }
}

// The run's own drive keeps a big folder across its commands: a copy of the run that wrote one
// entry and nothing else says so in its record, and the run takes that slot from it instead of
// reading the folder again, also after it finished that copy's change. A new file, or another
// program's write, has the folder read again.
TEST(ImageDrive, AHeldDriveTakesWhatACopyWroteFromItsRecord) {
  FatImage image({"Fat16", 16, 0, 8 * 1024, false, 1});
  ASSERT_EQ(PutFilesIn(image, "BIG", 2000, [](int, const std::string& name) { return name; }), "");
  std::unique_ptr<ImageDrive> run = OpenDrive(image);
  ASSERT_TRUE(run);
  ASSERT_EQ(run->holdForThisRun().state, dos::Hold::State::Held);
  auto copy = [&](const std::string& name, const std::string& content) {
    dos::DriveOptions options;
    options.checkingRun = "run-1";
    options.foldersFlushedByCaller = true;
    std::unique_ptr<ImageDrive> drive = ImageDrive::Open(image.driveValue(), options).value;
    EXPECT_EQ(drive ? Replace(*drive, name, content) : ReplaceOutcome::CreationError,
              ReplaceOutcome::Done);
    run->forgetWhatWasRead();  // as after each command
  };
  EXPECT_FALSE(run->attributes(Components("BIG/NONE.TXT")).exists);  // the whole folder read
  const char* const names[] = {"BIG/F00100.TXT", "BIG/F01000.TXT", "BIG/F01999.TXT"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    copy(name, name);
    long slots = dos::FatFolderIndex::SlotsRead();
    EXPECT_EQ(ReadFile(*run, name), name);
    EXPECT_FALSE(run->attributes(Components("BIG/NONE.TXT")).exists);
    if (name == names[1]) run->flushFolderOf(Components(name));
    EXPECT_EQ(ReadFile(*run, names[0]), names[0]);
    EXPECT_EQ(dos::FatFolderIndex::SlotsRead() - slots, 0);
  }
  copy("BIG/NEW.TXT", "new");
  long slots = dos::FatFolderIndex::SlotsRead();
  EXPECT_EQ(ReadFile(*run, "BIG/NEW.TXT"), "new");
  EXPECT_GT(dos::FatFolderIndex::SlotsRead() - slots, 1000);
  WriteAsAnotherProgram(image, [&] { image.erase("BIG/F00200.TXT"); });
  EXPECT_FALSE(run->attributes(Components("BIG/F00200.TXT")).exists);
  EXPECT_EQ(ReadFile(*run, "BIG/F00201.TXT"), "F00201.TXT");
  run->flushFolderOf(Components("BIG/NEW.TXT"));
  EXPECT_FALSE(dos::IntentPending(image.recordPath()));
  run.reset();
  EXPECT_EQ(image.fsckProblems(), "");
  EXPECT_EQ(image.type("BIG/F01000.TXT"), "BIG/F01000.TXT");
}

namespace {
long writerLooks = 0;
std::string CountedWriterLook(const dos::ImageFile&) {
  ++writerLooks;
  return "";
}
}  // namespace

// The copies of a run look for programs that write the image without a lock once; a later copy
// trusts that look while only the run has written the image since, and looks again once another
// program has written to it. Outside a run every copy looks.
TEST(ImageDrive, ARunLooksForLocklessWritersAgainOnceAnotherProgramWrote) {
  FatImage image({"Fat16", 16, 0, 8 * 1024, false, 1});
  image.put("CONFIG.SYS", "files=30\r\n");
  std::string runLookedAt;  // the stamps of the run's own look before its first command
  auto take = [&](const char* run, const char* file, long looks) {
    SCOPED_TRACE(std::string(run) + " " + file);
    dos::DriveOptions options;
    options.otherWriterCheck = CountedWriterLook;
    options.checkingRun = run;
    options.runLookedAt = dos::LookedAtStamps(runLookedAt);
    // Each vorlcmd opens its own.
    std::unique_ptr<ImageDrive> drive = ImageDrive::Open(image.driveValue(), options).value;
    ASSERT_TRUE(drive);
    long before = writerLooks;
    EXPECT_EQ(Replace(*drive, file, "new"), ReplaceOutcome::Done);
    dos::FileResult removed = drive->remove(Components(file));
    EXPECT_EQ(removed.code, FileError::None) << removed.problem;
    EXPECT_EQ(writerLooks - before, looks);
  };
  take("run-1", "A.TXT", 1);  // the copy looks; its removal, after its own write, trusts it
  take("run-1", "B.TXT", 0);
  take("", "C.TXT", 2);
  take("run-2", "A.TXT", 1);
  WriteAsAnotherProgram(image, [&] { image.put("OTHER.TXT", "written by DOS"); });
  take("run-2", "B.TXT", 1);
  take("run-2", "C.TXT", 0);
  // A run that looked before its first command: its first copy goes by that look while the
  // image is as the look found it, and no longer once another program wrote.
  runLookedAt = "other-image " + dos::HostStampOf(image.path());
  take("run-3", "A.TXT", 0);
  runLookedAt = dos::HostStampOf(image.path());
  WriteAsAnotherProgram(image, [&] { image.put("OTHER.TXT", "written by DOS again"); });
  take("run-4", "A.TXT", 1);
  EXPECT_EQ(image.fsckProblems(), "");
}

// Flushes are counted where they are made: each copy into an image flushes the image twice
// (its content and chain, then its entry) and its intent record never; never more, whether it
// replaces a file or makes one.
TEST(ImageDrive, ACopyFlushesTheImageTwice) {
  FatImage image({"Fat16", 16, 1, 8 * 1024, false, 1});
  image.put("CONFIG.SYS", Pattern(3000, 'o'));
  std::unique_ptr<ImageDrive> drive = OpenDrive(image);
  ASSERT_TRUE(drive);
  for (const char* name : {"CONFIG.SYS", "NEW.SYS", "CONFIG.SYS"}) {
    long before = dos::ImageFlushCount();
    EXPECT_EQ(Replace(*drive, name, Pattern(5000, 'n')), ReplaceOutcome::Done) << name;
    EXPECT_EQ(dos::ImageFlushCount() - before, 2) << name;
  }
  drive.reset();
  EXPECT_EQ(image.fsckProblems(), "");
  EXPECT_EQ(image.type("CONFIG.SYS"), Pattern(5000, 'n'));
  EXPECT_FALSE(dos::IntentPending(dos::IntentRecordPath(image.path())));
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
  EXPECT_TRUE(SameBytes(image.bytes(), before));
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

enum class Change { Replace, Create, Remove };

struct KillCase {
  ImageKind kind;
  std::string path;  // "CFG/..." where the folder is full
  Change change;
  // Bytes of a file put after the folder's: its next cluster then comes from another FAT
  // sector than its last one. kToBlockEnd: as many as end it where the VHD's first block
  // ends, so that the change's clusters lie in a block the file does not hold yet.
  std::size_t spacer = 0;
};
constexpr std::size_t kToBlockEnd = ~std::size_t{0};

// A spacer that ends at the end of the disk's first 2 MiB (qemu-img's VHD block), the data
// before it packed from the file system's start, as mtools leaves a new image.
void PutSpacerToBlockEnd(const FatImage& image) {
  std::string disk = image.diskBytes();
  std::size_t used = disk.find_last_not_of('\0', 2 * 1024 * 1024 - 1) + 1;
  std::size_t size = 2 * 1024 * 1024 - (used + 511) / 512 * 512;
  image.put("SPACER", Pattern(size, 's'));
}

}  // namespace

// The run is killed after its first write into the image or its record, then after its
// second, and so on until it gets through: every time the file is old or new in full, and
// after the next run opened the image, fsck.fat finds nothing wrong.
TEST(ImageDrive, KilledAfterAnyWriteTheNextRunSettlesIt) {
  for (const KillCase& c : {
           KillCase{{"Fat16", 16, 1, 8 * 1024, false, 1}, "CONFIG.SYS", Change::Replace},
           KillCase{{"Fat12", 12, 0, 1440}, "CONFIG.SYS", Change::Replace},
           KillCase{{"Fat32", 32, 1, 40 * 1024, false, 1}, "CFG/NEW.SYS", Change::Create},
           KillCase{{"Fat16", 16, 0, 8 * 1024, false, 1}, "CFG/NEW.SYS", Change::Create},
           KillCase{
               {"Fat16", 16, 0, 8 * 1024, false, 1}, "CFG/NEW.SYS", Change::Create, 160 * 1024},
           KillCase{
               {"Fat32", 32, 1, 40 * 1024, false, 1}, "CFG/NEW.SYS", Change::Create, 80 * 1024},
           KillCase{{"Fat16", 16, 0, 8 * 1024, false, 1}, "CFG/ALONGN~1.TXT", Change::Remove},
           KillCase{{"Fat32", 32, 1, 40 * 1024, false, 1}, "CFG/ALONGN~1.TXT", Change::Remove},
           KillCase{{"Fat16DynamicVhd", 16, 0, 8 * 1024, false, 1, Vhd::Dynamic},
                    "CFG/NEW.SYS",
                    Change::Create,
                    kToBlockEnd},
           KillCase{{"Fat16DynamicVhd", 16, 1, 8 * 1024, false, 1, Vhd::Dynamic},
                    "CONFIG.SYS",
                    Change::Replace,
                    kToBlockEnd},
           KillCase{{"Fat16DifferencingVhd", 16, 1, 8 * 1024, false, 1, Vhd::Differencing},
                    "CFG/NEW.SYS",
                    Change::Create},
       }) {
    SCOPED_TRACE(std::string(c.kind.label) + " " + c.path);
    FatImage image(c.kind);
    std::string oldContent = Pattern(3000, 'o'), newContent = Pattern(5000, 'n');
    image.put("CONFIG.SYS", oldContent);
    image.makeFolder("CFG");
    // 16 slots fill the folder's cluster; a removed file's long name starts in its last slot.
    int fillers = c.change == Change::Remove ? 13 : 14;
    for (int i = 0; i < fillers; ++i) image.put("CFG/F" + std::to_string(i), "x");
    if (c.change == Change::Remove) image.put("CFG/A long name.txt", oldContent);
    if (c.spacer == kToBlockEnd)
      PutSpacerToBlockEnd(image);
    else if (c.spacer > 0)
      image.put("SPACER", Pattern(c.spacer, 's'));
    const bool vhd = c.kind.vhd != Vhd::None;
    const std::string pristine = image.bytes();
    const std::string parent = c.kind.vhd == Vhd::Differencing ? HostFile(image.parentPath()) : "";
    auto prepare = [&] {
      image.setBytes(pristine);
      std::filesystem::remove(image.recordPath());
    };
    auto change = [&](const std::function<void()>& arm) {
      std::unique_ptr<ImageDrive> drive = ImageDrive::Open(image.driveValue()).value;
      arm();
      if (c.change == Change::Remove)
        return drive && Remove(*drive, Components(c.path)) == FileError::None;
      return drive && Replace(*drive, c.path, newContent) == ReplaceOutcome::Done;
    };
    EXPECT_TRUE(KilledAfterEachWrite(100, prepare, change, [&](const KillRound& round) {
      const int kill = round.kill;
      std::string now = image.type(c.path);
      bool absent = now.rfind("(mtype failed", 0) == 0;
      if (c.change == Change::Replace)
        EXPECT_TRUE(now == oldContent || now == newContent) << "kill " << kill << ": " << now;
      else if (c.change == Change::Create)
        EXPECT_TRUE(now == newContent || absent) << "kill " << kill;
      else
        EXPECT_TRUE(now == oldContent || absent) << "kill " << kill;
      EXPECT_EQ(image.type("CFG/F12"), "x");  // mtype walks the whole folder: never broken
      if (vhd) {
        EXPECT_EQ(image.vhdProblems(), "") << "kill " << kill;
      }
      OpenDrive(image);  // the next run
      EXPECT_FALSE(dos::IntentPending(image.recordPath())) << kill;
      EXPECT_EQ(image.fsckProblems(), "") << "kill " << kill;
      if (round.finished && c.change != Change::Remove) {
        EXPECT_TRUE(SameBytes(image.type(c.path), newContent));
      }
      if (round.finished && c.change == Change::Remove) {
        EXPECT_EQ(image.list().find("long name"), std::string::npos) << image.list();
      }
    }));
    if (vhd) {  // the change took a block at the end; the parent was only read
      EXPECT_GT(image.bytes().size(), pristine.size());
      EXPECT_TRUE(c.kind.vhd != Vhd::Differencing ||
                  SameBytes(HostFile(image.parentPath()), parent));
    }
  }
}

namespace {

// The copies of a run under a caller that flushes what they wrote, each through a drive of its
// own as each vorlcmd has; then the caller's flush. The flushes each step made.
std::vector<long> CopiesOfARun(const FatImage& image, const std::vector<std::string>& copies,
                               const std::string& content) {
  dos::DriveOptions options;
  options.checkingRun = "run-1";
  options.foldersFlushedByCaller = true;
  std::unique_ptr<ImageDrive> run = ImageDrive::Open(image.driveValue()).value;
  std::vector<long> flushes;
  for (const std::string& name : copies) {
    long before = dos::ImageFlushCount();
    std::unique_ptr<ImageDrive> drive = ImageDrive::Open(image.driveValue(), options).value;
    if (!drive || Replace(*drive, name, content + name) != ReplaceOutcome::Done) return {};
    flushes.push_back(dos::ImageFlushCount() - before);
  }
  long before = dos::ImageFlushCount();
  if (run) run->flushFolderOf(Components(copies.back()));
  flushes.push_back(dos::ImageFlushCount() - before);
  return flushes;
}

}  // namespace

// Each copy leaves the flush that puts its entry on disk to the next change of the run, which
// flushes its own content anyway, or to the caller: one flush a copy and one for the caller
// (two for a file replaced twice in a row, one record telling of one entry). Killed after any
// write, each file is old or new in full, and the next run leaves the image clean.
TEST(ImageDrive, ACopyOfARunLeavesItsLastFlushToTheNext) {
  const std::vector<std::string> copies = {"CONFIG.00X", "CONFIG.SYS", "CONFIG.SYS",
                                           "CFG/AUTOEXEC.BAT"};
  for (const ImageKind& kind : {ImageKind{"Fat16", 16, 1, 8 * 1024, false, 1},
                                ImageKind{"Fat32", 32, 0, 40 * 1024, false, 1}}) {
    SCOPED_TRACE(kind.label);
    FatImage image(kind);
    const std::string oldContent = Pattern(3000, 'o'), newContent = Pattern(5000, 'n');
    image.put("CONFIG.SYS", oldContent);
    image.put("CFG/AUTOEXEC.BAT", oldContent);
    const std::string pristine = image.bytes();
    EXPECT_EQ(CopiesOfARun(image, copies, newContent), (std::vector<long>{1, 1, 2, 1, 1}));
    EXPECT_FALSE(dos::IntentPending(image.recordPath()));
    EXPECT_EQ(image.fsckProblems(), "");
    EXPECT_TRUE(SameBytes(image.type("CONFIG.SYS"), newContent + "CONFIG.SYS"));

    auto prepare = [&] {
      image.setBytes(pristine);
      std::filesystem::remove(image.recordPath());
    };
    auto change = [&](const std::function<void()>& arm) {
      arm();
      return !CopiesOfARun(image, copies, newContent).empty();
    };
    EXPECT_TRUE(KilledAfterEachWrite(200, prepare, change, [&](const KillRound& round) {
      const int kill = round.kill;
      for (std::string name : {"CONFIG.SYS", "CFG/AUTOEXEC.BAT"}) {
        std::string now = image.type(name);
        EXPECT_TRUE(now == oldContent || now == newContent + name)
            << "kill " << kill << " " << name;
      }
      std::string backup = image.type("CONFIG.00X");
      EXPECT_TRUE(backup == newContent + "CONFIG.00X" || backup.rfind("(mtype failed", 0) == 0)
          << "kill " << kill;
      std::string said;
      std::unique_ptr<ImageDrive> next = OpenDrive(image, &said);  // the next run
      // A change handed over waits for the run's hold: the killed run may be going on.
      ASSERT_TRUE(next);
      EXPECT_EQ(next->holdForThisRun().state, dos::Hold::State::Held);
      next.reset();
      EXPECT_FALSE(dos::IntentPending(image.recordPath())) << "kill " << kill << ": " << said;
      EXPECT_EQ(image.fsckProblems(), "") << "kill " << kill;
    }));
  }
}

namespace {

unsigned Little16(const std::string& bytes, std::size_t at) {
  return static_cast<unsigned char>(bytes[at]) | static_cast<unsigned char>(bytes[at + 1]) << 8;
}

// Where a FAT16 image made by mkfs.fat keeps things, read from its boot sector.
struct Fat16Layout {
  explicit Fat16Layout(const std::string& image) {
    bytesPerSector = Little16(image, 11);
    clusterBytes = bytesPerSector * static_cast<unsigned char>(image[13]);
    fat = Little16(image, 14) * bytesPerSector;
    root = fat + static_cast<unsigned char>(image[16]) * Little16(image, 22) * bytesPerSector;
    data = root + Little16(image, 17) * 32;
  }
  unsigned firstClusterOf(const std::string& image, const std::string& name11) const {
    for (std::size_t at = root; at < data; at += 32)
      if (image.compare(at, 11, name11) == 0) return Little16(image, at + 26);
    return 0;
  }
  void setFirstCluster(std::string& image, const std::string& name11, unsigned cluster) const {
    for (std::size_t at = root; at < data; at += 32)
      if (image.compare(at, 11, name11) == 0) {
        image[at + 26] = static_cast<char>(cluster & 0xFF);
        image[at + 27] = static_cast<char>(cluster >> 8);
      }
  }
  void setEntry(std::string& image, unsigned cluster, unsigned value) const {
    for (unsigned copy = 0; copy < 2; ++copy) {
      std::size_t at = fat + copy * (root - fat) / 2 + cluster * 2;
      image[at] = static_cast<char>(value & 0xFF);
      image[at + 1] = static_cast<char>(value >> 8);
    }
  }
  std::size_t bytesPerSector, clusterBytes, fat, root, data;
};

}  // namespace

// A damaged image is refused when it can't be read at all. One that can is read as DOS reads
// it, following a chain only as far as the data asked for; but no change at all is made to it,
// to the damaged file or any other, and a host line names the damage and fsck.fat.
TEST(ImageDrive, DamagedImagesAreNotWrittenAndReadsStayLazy) {
  struct Case {
    const char* name;
    std::function<void(std::string&, const Fat16Layout&)> damage;
    const char* problem;
    bool opens;
    const char* file = "";  // the damaged file: "" for none to read
    bool readFails = false;
  };
  auto first = [](const std::string& bytes, const Fat16Layout& layout, const char* name) {
    return layout.firstClusterOf(bytes, name);
  };
  for (const Case& c : {
           Case{"bad boot sector",
                [](std::string&bytes, const Fat16Layout&) { bytes[11] = bytes[12] = 0; },
                "damaged boot sector", false},
           Case{"truncated image",
                [](std::string&bytes, const Fat16Layout&) { bytes.resize(bytes.size() / 2); },
                "truncated", false},
           Case{"chain loops past the file's end",
                [&](std::string&bytes, const Fat16Layout&layout) {
                  unsigned config = first(bytes, layout, "CONFIG  SYS");
                  layout.setEntry(bytes, config + 2, config);
                },
                "\\CONFIG.SYS's chain loops", true, "CONFIG.SYS", false},
           Case{"chain ends early",
                [&](std::string&bytes, const Fat16Layout&layout) {
                  layout.setEntry(bytes, first(bytes, layout, "CONFIG  SYS"), 0xFFFF);
                },
                "shorter than its file", true, "CONFIG.SYS", true},
           Case{"chain leaves the disk",
                [&](std::string&bytes, const Fat16Layout&layout) {
                  layout.setEntry(bytes, first(bytes, layout, "CONFIG  SYS"), 0xFFF0);
                },
                "outside the disk", true, "CONFIG.SYS", true},
           Case{"folder chain loops",
                [&](std::string&bytes, const Fat16Layout&layout) {
                  unsigned folder = first(bytes, layout, "CFG        ");
                  layout.setEntry(bytes, folder, folder);
                },
                "\\CFG's chain loops", true, "CFG/CONFIG.001", false},
           Case{"two files share a cluster",
                [&](std::string&bytes, const Fat16Layout&layout) {
                  unsigned config = first(bytes, layout, "CONFIG  SYS");
                  layout.setEntry(bytes, config + 1, first(bytes, layout, "BOOTCFG 003"));
                },
                "\\CONFIG.SYS shares clusters with \\BOOTCFG.003", true, "BOOTCFG.003", false},
           Case{"chain one cluster longer than its file",
                [&](std::string&bytes, const Fat16Layout&layout) {
                  unsigned config = first(bytes, layout, "CONFIG  SYS");
                  layout.setEntry(bytes, config + 2, 4000);  // a free cluster, far off
                  layout.setEntry(bytes, 4000, 0xFFFF);
                },
                "\\CONFIG.SYS's chain is longer than its file", true, "CONFIG.SYS", false},
           Case{"zero-length file with a chain",
                [&](std::string&bytes, const Fat16Layout&layout) {
                  layout.setFirstCluster(bytes, "EMPTY   TXT", 4000);
                  layout.setEntry(bytes, 4000, 0xFFFF);
                },
                "\\EMPTY.TXT's chain is longer than its file", true, "EMPTY.TXT", false},
       }) {
    SCOPED_TRACE(c.name);
    FatImage image({"Fat16", 16, 0, 8 * 1024, false, 1});
    image.put("BOOTCFG.003", "files=30\r\n");
    image.put("CONFIG.SYS", Pattern(1500, 'c'));  // three clusters
    image.makeFolder("CFG");
    image.put("CFG/CONFIG.001", "x");
    image.put("HEALTHY.TXT", "healthy");
    image.put("EMPTY.TXT", "");
    std::string bytes = image.bytes();
    c.damage(bytes, Fat16Layout(bytes));
    image.setBytes(bytes);
    {
      dos::Opened<ImageDrive> opened = ImageDrive::Open(image.driveValue());
      std::string problem = opened.problem;
      ImageDrive* drive = opened.value.get();
      ASSERT_EQ(drive != nullptr, c.opens) << problem;
      if (drive) {
        FileError error = FileError::None;
        std::string said, created, removed;
        ReadFile(*drive, c.file, &error, &said);
        EXPECT_EQ(error != FileError::None, c.readFails);
        EXPECT_EQ(ReadFile(*drive, "HEALTHY.TXT"), "healthy");
        EXPECT_NE(Replace(*drive, c.file, "new", false, &said), ReplaceOutcome::Done);
        EXPECT_NE(Replace(*drive, "HEALTHY.TXT", "new", false, &said), ReplaceOutcome::Done);
        EXPECT_NE(Replace(*drive, "NEW.TXT", "new", false, &created), ReplaceOutcome::Done);
        dos::FileResult removal = drive->remove({"HEALTHY.TXT"});
        EXPECT_NE(removal.code, FileError::None);
        removed = removal.problem;
        for (const std::string& line : {created, removed})
          EXPECT_NE(line.find("fsck.fat"), std::string::npos) << line;
        problem = said + created + removed;
      }
      EXPECT_NE(problem.find(image.path()), std::string::npos) << problem;
      EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
      EXPECT_NE(problem.find("fsck.fat"), std::string::npos) << problem;
    }
    EXPECT_TRUE(SameBytes(image.bytes(), bytes));
  }
}

// The walk leaves out empty files that own no cluster, by the first cluster as each kind reads
// it: on FAT32 the entry's high word is part of it (an empty file pointing outside the disk is
// damage), on FAT16 it is not (the same bytes own nothing). A folder of empty files is sound.
TEST(ImageDrive, TheWalkReadsAnEmptyFilesFirstClusterAsItsKindDoes) {
  for (const ImageKind& kind : {ImageKind{"Fat16", 16, 0, 8 * 1024, false, 1},
                                ImageKind{"Fat32", 32, 0, 40 * 1024, false, 1}}) {
    SCOPED_TRACE(kind.label);
    FatImage image(kind);
    image.put("EMPTY.TXT", "");
    image.put("HEALTHY.TXT", "healthy");
    for (const char* name : {"A.TXT", "B.TXT", "C.TXT"}) image.put(name, "");
    {
      std::unique_ptr<ImageDrive> drive = OpenDrive(image);
      ASSERT_TRUE(drive);
      EXPECT_EQ(Replace(*drive, "HEALTHY.TXT", "sound"), ReplaceOutcome::Done);
    }
    std::string bytes = image.bytes();
    std::size_t entry = bytes.find("EMPTY   TXT");
    ASSERT_NE(entry, std::string::npos);
    ASSERT_EQ(bytes.find("EMPTY   TXT", entry + 1), std::string::npos);
    bytes[entry + 21] = 0x0F;  // the high word of the first cluster: 0x0F000000 on FAT32
    image.setBytes(bytes);
    std::unique_ptr<ImageDrive> drive = OpenDrive(image);
    ASSERT_TRUE(drive);
    std::string problem;
    ReplaceOutcome replaced = Replace(*drive, "HEALTHY.TXT", "new", false, &problem);
    if (kind.fatBits == 32) {
      EXPECT_NE(replaced, ReplaceOutcome::Done);
      EXPECT_NE(problem.find("\\EMPTY.TXT's chain points outside the disk"), std::string::npos)
          << problem;
      EXPECT_TRUE(SameBytes(image.bytes(), bytes));
    } else {
      EXPECT_EQ(replaced, ReplaceOutcome::Done) << problem;
      EXPECT_EQ(ReadFile(*drive, "HEALTHY.TXT"), "new");
    }
  }
}

// Chains through clusters whose numbers need an entry's top bits (above 2047 on FAT12, 4095 on
// FAT16) are whole: the walk finds no damage, the file is replaced and reads back.
TEST(ImageDrive, ChainsThroughHighClustersAreNoDamage) {
  for (const ImageKind& kind : {ImageKind{"Fat12", 12, 0, 2 * 1024, false, 1},
                                ImageKind{"Fat16", 16, 0, 8 * 1024, false, 1}}) {
    SCOPED_TRACE(kind.label);
    FatImage image(kind);
    std::size_t filler = kind.fatBits == 12 ? 2100 * 512 : 4200 * 512;
    image.put("FILLER.BIN", std::string(filler, 'f'));
    image.put("CONFIG.SYS", Pattern(3000, 'h'));  // in clusters past the filler
    image.erase("FILLER.BIN");
    image.put("OTHER.TXT", "low");
    ASSERT_EQ(image.fsckProblems(), "");
    std::string problem;
    {
      std::unique_ptr<ImageDrive> drive = OpenDrive(image);
      EXPECT_EQ(Replace(*drive, "CONFIG.SYS", Pattern(5000, 'n'), false, &problem),
                ReplaceOutcome::Done)
          << problem;
      EXPECT_EQ(problem, "");
    }
    EXPECT_EQ(image.type("CONFIG.SYS"), Pattern(5000, 'n'));
    EXPECT_EQ(image.type("OTHER.TXT"), "low");
    EXPECT_EQ(image.fsckProblems(), "");
  }
}

// The copies of one run walk an image once: each later one trusts that walk while nothing else
// has written to the image since, and walks again when something has.
TEST(ImageDrive, ARunWalksAnImageOnceWhileNothingElseWritesToIt) {
  FatImage image({"Fat16", 16, 0, 8 * 1024, false, 1});
  image.put("BOOTCFG.003", "files=30\r\n");
  image.put("CONFIG.SYS", Pattern(1500, 'c'));  // three clusters
  std::string said;
  // A drive opened afresh for each copy, as each vorlcmd of a run opens its own.
  auto copy = [&](const std::string& run, const std::string& name) {
    dos::DriveOptions options;
    options.checkingRun = run;
    std::unique_ptr<ImageDrive> drive = ImageDrive::Open(image.driveValue(), options).value;
    return drive ? Replace(*drive, name, Pattern(700, 'n'), false, &said)
                 : ReplaceOutcome::CreationError;
  };
  struct Step {
    const char* run;
    const char* file;
    long walks;  // the walks the copy makes
  };
  auto take = [&](std::initializer_list<Step> steps) {
    for (const Step& step : steps) {
      SCOPED_TRACE(std::string(step.run) + " " + step.file);
      long before = dos::VolumeWalkCount();
      EXPECT_EQ(copy(step.run, step.file), ReplaceOutcome::Done) << said;
      EXPECT_EQ(dos::VolumeWalkCount() - before, step.walks);
    }
  };
  take({{"run-1", "A.TXT", 1},
        {"run-1", "B.TXT", 0},
        {"run-1", "CONFIG.SYS", 0},
        {"run-2", "A.TXT", 1},  // another run checks for itself
        {"run-2", "A.TXT", 0},
        {"", "B.TXT", 1},  // outside a run every copy walks
        {"", "B.TXT", 1},
        {"run-3", "A.TXT", 1}});
  WriteAsAnotherProgram(image, [&] { image.put("OTHER.TXT", "written by DOS"); });
  take({{"run-3", "B.TXT", 1}, {"run-3", "A.TXT", 0}});

  std::string bytes = image.bytes();
  Fat16Layout layout(bytes);
  unsigned config = layout.firstClusterOf(bytes, "CONFIG  SYS");
  layout.setEntry(bytes, config, layout.firstClusterOf(bytes, "BOOTCFG 003"));
  WriteAsAnotherProgram(image, [&] { image.setBytes(bytes); });
  said.clear();
  EXPECT_NE(copy("run-3", "A.TXT"), ReplaceOutcome::Done);
  EXPECT_NE(said.find("shares clusters"), std::string::npos) << said;
  EXPECT_TRUE(SameBytes(image.bytes(), bytes));
}

TEST(ImageDrive, OtherFormatsAreRefusedNamingQemuImgConvert) {
  auto sector = [](std::size_t size, std::string start) {
    start.resize(size, '\0');
    return start;
  };
  std::string gpt = sector(1024, "");
  gpt[510] = '\x55';
  gpt[511] = '\xAA';
  gpt[446 + 4] = '\xEE';
  std::string vdi = sector(1024, "<<< Oracle VM VirtualBox Disk Image >>>\n");
  vdi.replace(64, 4, "\x7f\x10\xda\xbe");
  std::string brokenVhd = sector(2048, "conectix");  // no checksum, no header
  struct Case {
    const char* name;
    std::string bytes;
    const char* problem;
  };
  for (const Case& c : {
           Case{"qcow2", sector(4096, "QFI\xfb"), "qcow2 image"},
           Case{"vmdk", sector(4096, "KDMV"), "VMDK image"},
           Case{"vmdk descriptor", sector(4096, "# Disk DescriptorFile\n"), "VMDK image"},
           Case{"vhdx", sector(4096, "vhdxfile"), "VHDX image"},
           Case{"vdi", vdi, "VDI image"},
           Case{"broken vhd", brokenVhd, "is a damaged VHD image"},
           Case{"text", sector(4096, "hello"), "neither a FAT file system nor"},
           Case{"empty", "", "too short"},
           Case{"gpt", gpt, "GPT"},
       }) {
    TemporaryDrive folder;
    folder.write("disk.img", c.bytes);
    auto [code, drive, problem] = ImageDrive::Open(folder.path("disk.img"));
    EXPECT_FALSE(drive) << c.name;
    EXPECT_NE(problem.find(c.problem), std::string::npos) << c.name << ": " << problem;
    bool format = std::string(c.problem).find(" image") != std::string::npos &&
                  std::string(c.name) != "broken vhd";
    if (format) {
      EXPECT_NE(problem.find("qemu-img convert"), std::string::npos) << c.name << ": " << problem;
    }
    EXPECT_TRUE(SameBytes(folder.read("disk.img"), c.bytes));
  }
}

TEST(ImageDrive, PartitionsByDefaultAndByNumber) {
  FatImage image({"Fat16", 16, 3, 8 * 1024, false, 1});
  image.put("CONFIG.SYS", "third");
  dos::Opened<ImageDrive> first = ImageDrive::Open(image.path());
  ASSERT_TRUE(first.value) << first.problem;
  EXPECT_EQ(ReadFile(*first.value, "CONFIG.SYS"), "third");
  first.value.reset();
  dos::Opened<ImageDrive> second = ImageDrive::Open(image.path() + ":2");
  EXPECT_FALSE(second.value);
  EXPECT_NE(second.problem.find("no FAT file system in partition 2"), std::string::npos)
      << second.problem;
  EXPECT_FALSE(ImageDrive::Open(image.path() + ":4").value);
  dos::Opened<ImageDrive> third = ImageDrive::Open(image.path() + ":3");
  EXPECT_TRUE(third.value) << third.problem;
  EXPECT_TRUE(dos::NamesAnImage(image.path() + ":3"));
  EXPECT_TRUE(dos::NamesAnImage(image.path() + ":5"));
  dos::Opened<ImageDrive> fifth = ImageDrive::Open(image.path() + ":5");
  EXPECT_FALSE(fifth.value);
  EXPECT_NE(fifth.problem.find("no FAT file system in partition 5"), std::string::npos)
      << fifth.problem;
  EXPECT_FALSE(dos::NamesAnImage(image.folder()));
}

// QEMU holds OFD locks on the images it runs from; older programs hold classic fcntl locks.
// Another program's lock keeps a drive from being written, not from being read.
TEST(ImageDrive, ImageLockedByAnotherProcessIsReadButNotWritten) {
  FatImage image({"Fat16", 16, 0, 8 * 1024, false, 1});
  image.put("CONFIG.SYS", "old");
  std::string before = image.bytes();
  for (int command : {F_SETLK, F_OFD_SETLK}) {
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t holder = fork();
    if (holder == 0) {
      int handle = open(image.path().c_str(), O_RDWR);
      struct flock lock {};
      lock.l_type = F_RDLCK;
      lock.l_whence = SEEK_SET;
      lock.l_start = 100;  // a few bytes, as QEMU locks them
      lock.l_len = 1;
      if (fcntl(handle, command, &lock) != 0) _exit(1);
      if (write(ready[1], "x", 1) != 1) _exit(1);
      pause();
      _exit(0);
    }
    char x;
    ASSERT_EQ(read(ready[0], &x, 1), 1);
    std::unique_ptr<ImageDrive> drive = OpenDrive(image);
    ASSERT_TRUE(drive);
    EXPECT_TRUE(drive->lockedByAnother());
    EXPECT_EQ(ReadFile(*drive, "CONFIG.SYS"), "old");
    EXPECT_NE(Replace(*drive, "CONFIG.SYS", "new"), ReplaceOutcome::Done);
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
    EXPECT_FALSE(drive->lockedByAnother());
    close(ready[0]);
    close(ready[1]);
  }
  EXPECT_TRUE(SameBytes(image.bytes(), before));

  std::unique_ptr<ImageDrive> drive = OpenDrive(image);
  ASSERT_TRUE(drive);
  int other = open(image.path().c_str(), O_RDONLY);
  EXPECT_EQ(dos::OtherLockHolder(other), "");
  dos::BeginResult begun = drive->beginReplace({"CONFIG.SYS"});
  ASSERT_TRUE(begun.value);
  EXPECT_NE(dos::OtherLockHolder(other), "");  // held while it writes
  close(other);
}

TEST(ImageDrive, ImageWithoutWriteBitsIsReadOnlyEvenForRoot) {
  FatImage image({"Fat16", 16, 0, 8 * 1024, false, 1});
  image.put("CONFIG.SYS", "old");
  chmod(image.path().c_str(), 0444);
  std::string before = image.bytes();
  {
    std::unique_ptr<ImageDrive> drive = OpenDrive(image);
    ASSERT_TRUE(drive);
    EXPECT_EQ(ReadFile(*drive, "CONFIG.SYS"), "old");
    EXPECT_TRUE(drive->attributes({"CONFIG.SYS"}).readOnly);
    for (const char* name : {"CONFIG.SYS", "NEW.SYS"}) {
      std::string problem;
      EXPECT_EQ(Replace(*drive, name, "new", false, &problem), ReplaceOutcome::AccessDenied);
      EXPECT_EQ(problem, image.path() + " is read-only on the host");
    }
  }
  EXPECT_TRUE(SameBytes(image.bytes(), before));
}

// A held image can't be taken by another run until the holder lets go.
TEST(ImageDrive, HeldForTheRun) {
  FatImage image({"Fat16", 16, 0, 8 * 1024, false, 1});
  std::unique_ptr<ImageDrive> c = OpenDrive(image);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->holdForThisRun().state, dos::Hold::State::Held);
  EXPECT_EQ(c->holdForThisRun().state, dos::Hold::State::Held);  // held already: no wait for itself
  auto otherRun = [&] {
    pid_t other = fork();
    if (other == 0) {
      std::unique_ptr<ImageDrive> again = OpenDrive(image);
      _exit(again ? static_cast<int>(again->holdForThisRun().state) : 9);
    }
    int status = 0;
    waitpid(other, &status, 0);
    return WEXITSTATUS(status);
  };
  EXPECT_EQ(otherRun(), static_cast<int>(dos::Hold::State::HeldByAnotherRun));
  c.reset();
  EXPECT_EQ(otherRun(), static_cast<int>(dos::Hold::State::Held));
  // A file put in the image's place since the drive was opened is no hold on it.
  std::unique_ptr<ImageDrive> d = OpenDrive(image);
  ASSERT_TRUE(d);
  std::string bytes = image.bytes();
  std::filesystem::remove(image.path());
  image.setBytes(bytes);
  dos::Hold hold = d->holdForThisRun();
  EXPECT_EQ(hold.state, dos::Hold::State::Failed);
  EXPECT_NE(hold.why, "");
}

// A record that can't be read stops writing (reading goes on); one that doesn't fit the image
// is kept aside without touching the image.
TEST(ImageDrive, IntentRecordsThatDoNotFitChangeNothing) {
  FatImage image({"Fat16", 16, 0, 8 * 1024, false, 1});
  image.put("CONFIG.SYS", "old");
  std::string record = dos::IntentRecordPath(image.path());
  std::string before = image.bytes();
  std::ofstream(record) << "vorlane image intent 1\noffset 0\nentry 12";  // cut short
  {
    std::string problem;
    std::unique_ptr<ImageDrive> drive = OpenDrive(image, &problem);
    ASSERT_TRUE(drive);
    EXPECT_NE(problem.find("unreadable intent record"), std::string::npos) << problem;
    EXPECT_EQ(ReadFile(*drive, "CONFIG.SYS"), "old");
    EXPECT_EQ(Replace(*drive, "CONFIG.SYS", "new"), ReplaceOutcome::CreationError);
  }
  EXPECT_TRUE(SameBytes(image.bytes(), before));

  // A record of a change to CONFIG.SYS, taken before mtools rewrote the file.
  std::filesystem::remove(record);
  image.put("CONFIG.SYS", "rewritten by another program");
  before = image.bytes();
  Fat16Layout layout(before);
  dos::IntentRecord stale;
  stale.entryLocation = layout.root;  // CONFIG.SYS is the first entry
  stale.oldEntry.fill(1);
  stale.newEntry.fill(2);
  stale.newChain = {layout.firstClusterOf(before, "CONFIG  SYS")};
  ASSERT_TRUE(dos::SaveIntentRecord(record, stale));
  ASSERT_TRUE(OpenDrive(image));
  EXPECT_TRUE(SameBytes(image.bytes(), before));
  EXPECT_FALSE(dos::IntentPending(record));
  EXPECT_TRUE(std::filesystem::exists(record + ".kept"));
  EXPECT_EQ(image.type("CONFIG.SYS"), "rewritten by another program");
}

TEST(ImageDrive, RemovesFilesButNoFoldersNorReadOnlyOnes) {
  FatImage image({"Fat16", 16, 0, 8 * 1024, false, 1});
  image.put("CFG/Long Name.txt", Pattern(3000, 'l'));
  image.put("CFG/SHORT.TXT", "short");
  image.put("LOCKED.SYS", "locked");
  image.setReadOnly("LOCKED.SYS");
  {
    std::unique_ptr<ImageDrive> drive = OpenDrive(image);
    ASSERT_TRUE(drive);
    EXPECT_EQ(Remove(*drive, {"cfg", "long name.TXT"}), FileError::NoSuchFile);
    EXPECT_EQ(Remove(*drive, {"cfg", "longna~1.TXT"}), FileError::None);
    EXPECT_EQ(Remove(*drive, {"CFG", "SHORT.TXT"}), FileError::None);
    EXPECT_EQ(Remove(*drive, {"CFG", "SHORT.TXT"}), FileError::NoSuchFile);
    EXPECT_EQ(Remove(*drive, {"CFG"}), FileError::AccessRefused);
    EXPECT_EQ(Remove(*drive, {"LOCKED.SYS"}), FileError::AccessRefused);
    EXPECT_EQ(Remove(*drive, {"NODIR", "X"}), FileError::NoSuchDirectory);
  }
  EXPECT_EQ(image.fsckProblems(), "");
  EXPECT_EQ(image.list(), "::/CFG/\n::/LOCKED.SYS\n");
  EXPECT_EQ(image.type("LOCKED.SYS"), "locked");
}
