// The drive contract, on a folder drive and an in-memory drive.

#include "dos/drive_contract.h"

#include <sys/stat.h>

#include "dos/folder_drive.h"
#include "support/memory_drive.h"
#include "support/same_bytes.h"
#include "support/temporary_drive.h"

using dos::DrivePath;
using dos::FileError;
using dos::ReplaceOutcome;

namespace {

// Test content in which a lost, repeated or misplaced block shows. i * 7 alone would repeat every
// 256 bytes; adding i / 251 shifts it on, so byte 251 is 222 and not 221.
std::string Pattern(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xff);
  return bytes;
}

// What ReadAll() found: the last error code, the content read up to then, and the most bytes that
// one read gave.
struct ReadBack {
  FileError error = FileError::None;
  std::string content;
  std::size_t largestBlock = 0;
};

// Reads a file to its end in blocks of the given size. A failed open or read ends it with that
// error, and content read before a failed read is kept.
ReadBack ReadAll(const dos::Drive& drive, const DrivePath& path, std::size_t blockSize) {
  ReadBack result;
  dos::OpenResult opened = drive.openForReading(path);
  result.error = opened.code;
  if (!opened.value) return result;
  std::vector<unsigned char> block(blockSize);
  for (;;) {
    dos::ReadResult got = opened.value->read(block.data(), block.size());
    result.error = got.code;
    if (got.code != FileError::None) return result;
    // No bytes and no error mean the end of the file.
    if (got.value == 0) break;
    result.largestBlock = std::max(result.largestBlock, got.value);
    result.content.append(reinterpret_cast<char*>(block.data()), got.value);
  }
  // A failing close fails the test itself; it does not show in the result.
  EXPECT_EQ(opened.value->close(), FileError::None);
  return result;
}

// Replaces a file the way a caller does: begin, write block by block, commit. The first outcome
// other than Done is returned, and the replacement is then dropped without a commit.
ReplaceOutcome Replace(const dos::Drive& drive, const DrivePath& path, const std::string& content,
                       bool verify = false, std::size_t blockSize = 4096) {
  dos::BeginResult begun = drive.beginReplace(path);
  if (!begun.value) return begun.code;
  // 10000 bytes in blocks of 4096 make writes of 4096, 4096 and 1808. Empty content makes no write
  // at all and goes straight to the commit.
  for (std::size_t at = 0; at < content.size(); at += blockSize) {
    std::size_t size = std::min(blockSize, content.size() - at);
    ReplaceOutcome outcome =
        begun.value->write(reinterpret_cast<const unsigned char*>(content.data() + at), size);
    if (outcome != ReplaceOutcome::Done) return outcome;
  }
  return begun.value->commit(verify).code;
}

using Files = std::map<std::string, std::string>;

}  // namespace

// Names match whatever their case, and the empty path is the root folder. A missing last name is
// no error, only a file that does not exist; a missing folder on the way, or a file standing where
// a folder should be, is NoSuchDirectory.
TEST_P(DriveContract, AttributesOfWhatANameLeadsTo) {
  subject->addFile("CONFIG.SYS", "x");
  subject->addFile("WINDOWS/WIN.INI", "w");
  subject->addFile("LOCKED.SYS", "l");
  subject->makeReadOnly("LOCKED.SYS");
  // Taken after the set-up, as the contract asks.
  const dos::Drive& drive = subject->drive();
  struct Case {
    DrivePath path;
    FileError error;
    bool exists, isFolder, readOnly;
  };
  for (const Case& c : {
           Case{{}, FileError::None, true, true, false},
           Case{{"CONFIG.SYS"}, FileError::None, true, false, false},
           Case{{"config.sys"}, FileError::None, true, false, false},
           Case{{"Windows"}, FileError::None, true, true, false},
           Case{{"windows", "win.ini"}, FileError::None, true, false, false},
           Case{{"WINDOWS", "SYSTEM.INI"}, FileError::None, false, false, false},
           Case{{"NEW.SYS"}, FileError::None, false, false, false},
           Case{{"LOCKED.SYS"}, FileError::None, true, false, true},
           Case{{"NODIR", "X"}, FileError::NoSuchDirectory, false, false, false},
           Case{{"CONFIG.SYS", "X"}, FileError::NoSuchDirectory, false, false, false},
       }) {
    dos::Attributes attributes = drive.attributes(c.path);
    // The path as text, so that a failure tells which case it was.
    std::string name = testing::PrintToString(c.path);
    EXPECT_EQ(attributes.error, c.error) << name;
    EXPECT_EQ(attributes.exists, c.exists) << name;
    EXPECT_EQ(attributes.isFolder, c.isFolder) << name;
    EXPECT_EQ(attributes.readOnly, c.readOnly) << name;
    EXPECT_FALSE(attributes.outside) << name;
  }
}

// Identity follows the file, not the spelling of its name. Both files have the same last name and
// the same content, so a drive that built the identity from either of these alone would fail.
TEST_P(DriveContract, TwoNamesOfOneFileHaveOneIdentity) {
  subject->addFile("CONFIG.SYS", "x");
  subject->addFile("CFG/CONFIG.SYS", "x");
  const dos::Drive& drive = subject->drive();
  dos::FileIdentity identity = drive.attributes({"CONFIG.SYS"}).identity;
  EXPECT_FALSE(identity.key.empty());
  EXPECT_EQ(drive.attributes({"config.sys"}).identity, identity);
  EXPECT_NE(drive.attributes({"CFG", "CONFIG.SYS"}).identity, identity);
  // Folders have identities as well, distinct from those of files.
  EXPECT_NE(drive.attributes({"CFG"}).identity, identity);
}

TEST_P(DriveContract, ReadsInBlocksOfTheSizeAsked) {
  // 390 blocks of 512 bytes and a last one of 320, so a short block at the end is tested too.
  std::string big = Pattern(200000);
  subject->addFile("BIG.BIN", big);
  subject->addFile("EMPTY.TXT", "");
  subject->addFolder("CFG");
  const dos::Drive& drive = subject->drive();
  ReadBack read = ReadAll(drive, {"big.bin"}, 512);
  EXPECT_EQ(read.error, FileError::None);
  EXPECT_TRUE(SameBytes(read.content, big));
  // Some read filled the whole block, and none claimed more than was asked for.
  EXPECT_EQ(read.largestBlock, 512u);
  EXPECT_EQ(ReadAll(drive, {"EMPTY.TXT"}, 512).content, "");
  EXPECT_EQ(ReadAll(drive, {"NONE.TXT"}, 512).error, FileError::NoSuchFile);
  EXPECT_EQ(ReadAll(drive, {"NODIR", "X"}, 512).error, FileError::NoSuchDirectory);
  // A folder exists but cannot be read as a file, which is a different error from a missing name.
  EXPECT_EQ(ReadAll(drive, {"CFG"}, 512).error, FileError::AccessRefused);
}

TEST_P(DriveContract, ReplacesWholeOnlyOnCommit) {
  subject->addFile("CONFIG.SYS", "old");
  const dos::Drive& drive = subject->drive();
  std::string content = Pattern(300000);
  {
    // The inner block ends this replacement's life without a commit, which must give it up.
    dos::BeginResult begun = drive.beginReplace({"config.sys"});
    ASSERT_TRUE(begun.value);
    EXPECT_EQ(begun.code, ReplaceOutcome::Done);
    EXPECT_EQ(begun.value->write(reinterpret_cast<const unsigned char*>(content.data()), 1000),
              ReplaceOutcome::Done);
    // Looked at while the replacement is still open: the bytes written so far must not show under
    // the file's name.
    EXPECT_EQ(subject->files().at("CONFIG.SYS"), "old");
    // Given up before the commit: the old file and nothing else.
  }
  // Compares all files on the drive, so a temporary file left behind would fail here.
  EXPECT_TRUE(SameFiles(subject->files(), Files{{"CONFIG.SYS", "old"}}));
  // 75 writes of 4000 bytes, with the commit asked to verify.
  EXPECT_EQ(Replace(drive, {"CONFIG.SYS"}, content, true, 4000), ReplaceOutcome::Done);
  Files after = subject->files();
  // Nothing but the replaced file may be left; the [] below would also hide a missing name by
  // adding it.
  ASSERT_EQ(after.size(), 1u);
  EXPECT_TRUE(SameBytes(after["CONFIG.SYS"], content));
  // Replacing with nothing gives an empty file, not a missing one.
  EXPECT_EQ(Replace(drive, {"CONFIG.SYS"}, ""), ReplaceOutcome::Done);
  EXPECT_TRUE(SameFiles(subject->files(), Files{{"CONFIG.SYS", ""}}));
}

// A replaced file keeps the name as stored, win.ini, even when asked for as WIN.INI. A new one
// asked for as system.ini is stored in upper case, and the folder is found whatever the case of
// its name.
TEST_P(DriveContract, NewFilesAreUpperCaseAndOldOnesKeepTheirSpelling) {
  subject->addFile("CFG/win.ini", "old");
  const dos::Drive& drive = subject->drive();
  EXPECT_EQ(Replace(drive, {"cfg", "WIN.INI"}, "new"), ReplaceOutcome::Done);
  EXPECT_EQ(Replace(drive, {"CFG", "system.ini"}, "sys"), ReplaceOutcome::Done);
  EXPECT_TRUE(
      SameFiles(subject->files(), Files{{"CFG/win.ini", "new"}, {"CFG/SYSTEM.INI", "sys"}}));
}

TEST_P(DriveContract, RefusedReplacementsChangeNothing) {
  subject->addFile("LOCKED.SYS", "keep");
  subject->makeReadOnly("LOCKED.SYS");
  subject->addFolder("CFG");
  const dos::Drive& drive = subject->drive();
  struct Case {
    DrivePath path;
    ReplaceOutcome outcome;
  };
  // Only the read-only file gives AccessDenied; a folder, the root and a path through a missing
  // folder give CreationError. Replace() returns the first outcome that is not Done, so the test
  // does not say at which step a drive must refuse.
  for (const Case& c : {
           Case{{"LOCKED.SYS"}, ReplaceOutcome::AccessDenied},
           Case{{"CFG"}, ReplaceOutcome::CreationError},
           Case{{}, ReplaceOutcome::CreationError},
           Case{{"NODIR", "X.SYS"}, ReplaceOutcome::CreationError},
       }) {
    EXPECT_EQ(Replace(drive, c.path, "new"), c.outcome) << testing::PrintToString(c.path);
  }
  // files() lists files only, so the folder CFG is not expected here.
  EXPECT_TRUE(SameFiles(subject->files(), Files{{"LOCKED.SYS", "keep"}}));
}

// A look-up and an open in one say what the two alone say: each of the outcomes (a file, a
// folder, nothing there, no folder on the way), and the file itself opened or begun.
TEST_P(DriveContract, FindingWithTheOpenSaysWhatEachAloneSays) {
  subject->addFile("CONFIG.SYS", "config");
  subject->addFile("WINDOWS/WIN.INI", "win");
  subject->addFile("LOCKED.SYS", "keep");
  subject->makeReadOnly("LOCKED.SYS");
  const dos::Drive& drive = subject->drive();
  struct Case {
    DrivePath path;
    bool opens, begins;
  };
  // Opening and beginning differ in two cases: a new name can be begun but not opened, and a
  // read-only file can be opened but not begun.
  for (const Case& c : {
           Case{{"config.sys"}, true, true},
           Case{{"Windows", "Win.ini"}, true, true},
           Case{{"WINDOWS"}, false, false},
           Case{{}, false, false},
           Case{{"NEW.SYS"}, false, true},
           Case{{"LOCKED.SYS"}, true, false},
           Case{{"NODIR", "X"}, false, false},
       }) {
    std::string name = testing::PrintToString(c.path);
    dos::Attributes alone = drive.attributes(c.path);
    dos::FoundToRead read = drive.findAndOpen(c.path, dos::OtherHostName::Skipped);
    EXPECT_EQ(read.found.error, alone.error) << name;
    EXPECT_EQ(read.found.exists, alone.exists) << name;
    EXPECT_EQ(read.found.isFolder, alone.isFolder) << name;
    EXPECT_EQ(read.found.identity, alone.identity) << name;
    EXPECT_EQ(bool(read.opened.value), c.opens) << name;
    if (c.opens) {
      // One read is enough, as the files here are all shorter than 64 bytes.
      unsigned char block[64];
      dos::ReadResult got = read.opened.value->read(block, sizeof block);
      EXPECT_EQ(std::string(reinterpret_cast<char*>(block), got.value),
                ReadAll(drive, c.path, 64).content)
          << name;
    } else {
      // The same code for a folder, a missing file and a missing folder, while openForReading()
      // tells them apart. The found part carries the difference here.
      EXPECT_EQ(read.opened.code, FileError::NoSuchFile) << name;
    }
    // Closes the file before a replacement of it begins.
    read.opened.value.reset();
    // The empty identity names no file to be spared. Whatever is begun here is dropped uncommitted
    // at the end of the round.
    dos::FoundToReplace replace = drive.findAndBeginReplace(c.path, {});
    EXPECT_EQ(replace.found.error, alone.error) << name;
    EXPECT_EQ(replace.found.exists, alone.exists) << name;
    EXPECT_EQ(replace.found.isFolder, alone.isFolder) << name;
    EXPECT_EQ(replace.found.identity, alone.identity) << name;
    EXPECT_EQ(bool(replace.begun.value), c.begins) << name;
    if (!c.begins) {
      EXPECT_NE(replace.begun.code, ReplaceOutcome::Done) << name;
    }
    // The file named as the one not to be replaced is left alone, even where it could be.
    if (alone.exists && !alone.isFolder) {
      // Now the file itself is named as the one to spare, as when source and target of a copy are
      // the same. Nothing is begun, and the identity found lets the caller tell why.
      dos::FoundToReplace same = drive.findAndBeginReplace(c.path, alone.identity);
      EXPECT_FALSE(same.begun.value) << name;
      EXPECT_EQ(same.found.identity, alone.identity) << name;
    }
  }
  // Another file's identity does not stand in the way: CONFIG.SYS is spared, WIN.INI is replaced.
  dos::FoundToReplace replace =
      drive.findAndBeginReplace({"windows", "WIN.INI"}, drive.attributes({"CONFIG.SYS"}).identity);
  ASSERT_TRUE(replace.begun.value);
  const std::string content = "new";
  EXPECT_EQ(replace.begun.value->write(reinterpret_cast<const unsigned char*>(content.data()),
                                       content.size()),
            ReplaceOutcome::Done);
  EXPECT_EQ(replace.begun.value->commit(true).code, ReplaceOutcome::Done);
  // Also shows that the rounds above left nothing behind: there is no NEW.SYS, and the files begun
  // but not committed are as before.
  EXPECT_TRUE(SameFiles(
      subject->files(),
      Files{{"CONFIG.SYS", "config"}, {"WINDOWS/WIN.INI", "new"}, {"LOCKED.SYS", "keep"}}));
}

// A folder drive in a temporary host folder.
class FolderDriveUnderTest : public DriveUnderTest {
 public:
  void addFile(const std::string& path, const std::string& content) override {
    folder_.write(path, content);
  }
  void addFolder(const std::string& path) override { folder_.makeFolder(path); }
  // Takes the write permission away from everyone, so this kind has the host's refusal rather than
  // a DOS attribute.
  void makeReadOnly(const std::string& path) override { chmod(folder_.path(path).c_str(), 0444); }
  std::map<std::string, std::string> files() override { return folder_.files(); }
  const dos::Drive& drive() override {
    // Made at the first call and kept, so later calls return the same drive and references to it
    // stay good.
    if (drives_.drives.empty())
      drives_ = dos::MakeFolderDrives({{'C', folder_.root()}}, folder_.root());
    return *drives_.drives.at('C');
  }

 private:
  TemporaryDrive folder_;
  dos::FolderDrives drives_;
};

// A drive held in memory, which is itself both what the set-up fills and what the tests look at.
class MemoryDriveUnderTest : public DriveUnderTest {
 public:
  void addFile(const std::string& path, const std::string& content) override {
    drive_.addFile(path, content);
  }
  void addFolder(const std::string& path) override { drive_.addFolder(path); }
  void makeReadOnly(const std::string& path) override {
    // Adds the file again with its own content and the read-only flag. The path must name a file
    // already added, spelled as stored, as at() throws otherwise.
    drive_.addFile(path, drive_.files().at(path), true);
  }
  std::map<std::string, std::string> files() override { return drive_.files(); }
  const dos::Drive& drive() override { return drive_; }

 private:
  dos::MemoryDrive drive_;
};

// Runs each test above once per kind, with Folder or Memory at the end of its name. Each run calls
// make() for a drive of its own, so no test sees another's files.
INSTANTIATE_TEST_SUITE_P(
    AllDrives, DriveContract,
    testing::Values(DriveKind{"Folder", [] { return std::make_unique<FolderDriveUnderTest>(); }},
                    DriveKind{"Memory", [] { return std::make_unique<MemoryDriveUnderTest>(); }}),
    DriveKindName);
