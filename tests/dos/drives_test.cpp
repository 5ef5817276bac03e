#include "dos/drives.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "dos/folder_walk.h"
#include "support/drive_content.h"
#include "support/memory_drive.h"
#include "support/same_bytes.h"
#include "support/temporary_drive.h"

using dos::FileError;

namespace {

class DrivesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // These two names differ only in case and must stay two files, so the tests need a host file
    // system that tells case apart; otherwise the second write would replace "upper".
    drive.write("CONFIG.SYS", "upper");
    drive.write("config.sys", "lower");
    drive.write("Windows/Win.ini", "win");
    drive.write("CFG/bootexec.001", "REM x");
  }
  // `working` is relative to C:'s folder, and an empty one means that folder itself. Each call
  // builds a new table, so a test can add files first and then ask for one.
  dos::DriveTable table(const std::string& working = "") const {
    return dos::DriveTable({{'C', drive.root()}, {'D', other.root()}},
                           working.empty() ? drive.root() : drive.path(working));
  }
  TemporaryDrive drive;
  TemporaryDrive other;
};

}  // namespace

TEST_F(DrivesTest, NameChecks) {
  struct Case {
    std::string name;
    FileError error;
  };
  // Each round adds 9 characters, so the loop ends after 15 rounds at 135. Every part is a legal
  // 8-letter name, which leaves the total length as the only ground for refusal. None of these
  // folders exists, so BadName also shows that length is judged before folders are looked up.
  std::string deep;
  while (deep.size() < 130) deep += "\\ABCDEFGH";
  // The control character's literal is split because \x would take the B after it as another hex
  // digit. "..\\X" is refused because the working folder is already the root, while a ".." that
  // stays below the root is fine. A file used as a folder counts as a missing directory.
  for (const Case& c : {
           Case{"C:\\CONFIG.SYS", FileError::None},
           Case{"*.SYS", FileError::BadName},
           Case{"CONF?G.SYS", FileError::BadName},
           Case{"A\x01"
                "B",
                FileError::BadName},
           Case{"A\"B", FileError::BadName},
           Case{"A+B", FileError::BadName},
           Case{"A,B", FileError::BadName},
           Case{"A;B", FileError::BadName},
           Case{"A<B", FileError::BadName},
           Case{"A=B", FileError::BadName},
           Case{"A>B", FileError::BadName},
           Case{"A[B", FileError::BadName},
           Case{"A]B", FileError::BadName},
           Case{"A|B", FileError::BadName},
           Case{"CC:\\X", FileError::BadName},
           Case{"1:\\X", FileError::BadName},
           Case{"C:\\...\\X", FileError::BadName},
           Case{"C:\\.HIDDEN", FileError::BadName},
           Case{"C:\\A.B.C", FileError::BadName},
           Case{"C:\\..", FileError::BadName},
           Case{"..\\X", FileError::BadName},
           Case{"C:" + deep, FileError::BadName},
           Case{"C:\\CFG\\..\\CONFIG.SYS", FileError::None},
           Case{"C:\\.\\CONFIG.SYS", FileError::None},
           Case{"Q:X", FileError::NoSuchDrive},
           Case{"Q:\\X", FileError::NoSuchDrive},
           Case{"C:\\NODIR\\X", FileError::NoSuchDirectory},
           Case{"C:\\CONFIG.SYS\\X", FileError::NoSuchDirectory},
       }) {
    EXPECT_EQ(table().resolve(c.name).error, c.error) << c.name;
  }
  // The colon here does not make a drive: more than one letter stands before it, yet the result is
  // a device and not the BadName that "CC:\\X" gets. Lower case and text after the colon change
  // nothing.
  EXPECT_EQ(table().resolve("COM1:").device, dos::Device::Other);
  EXPECT_EQ(table().resolve("lpt2:x").device, dos::Device::Other);
}

TEST_F(DrivesTest, FullPathOf129FitsAnd130DoesNot) {
  std::string name = "C:\\" + std::string(126, 'A');  // 129 characters
  // The file does not exist, so None also shows that a missing last part is no error of resolve;
  // `exists` tells that.
  EXPECT_EQ(table().resolve(name).error, FileError::None);
  EXPECT_EQ(table().resolve(name + "A").error, FileError::BadName);
}

TEST_F(DrivesTest, CurrentDriveAndDirectoryFromTheWorkingFolder) {
  // Both drives get an X with different content, so the text read tells which drive and folder a
  // name without a full path led to.
  other.write("X", "other x");
  drive.write("CFG/X", "cfg x");
  dos::DriveTable inCfg = table("CFG");
  EXPECT_EQ(Content(inCfg, "BOOTEXEC.001"), "REM x");
  EXPECT_EQ(Content(inCfg, "\\CONFIG.SYS"), "upper");
  EXPECT_EQ(Content(inCfg, "..\\CONFIG.SYS"), "upper");
  EXPECT_EQ(Content(inCfg, "D:X"), "other x");  // another drive: its root
  EXPECT_EQ(Content(inCfg, "C:X"), "cfg x");
  // Outside every drive the working folder is the root of a drive without a letter.
  dos::DriveTable outside({{'C', drive.root()}}, other.root());
  EXPECT_EQ(Content(outside, "X"), "other x");
  // The letterless drive has a root like any other, and ".." cannot climb above it.
  EXPECT_EQ(outside.resolve("..\\X").error, FileError::BadName);
  EXPECT_EQ(Content(outside, "C:CONFIG.SYS"), "upper");
}

TEST_F(DrivesTest, AFolderBesideTheDriveWhoseNameBeginsWithItsIsNotInsideIt) {
  // The two paths share all their leading characters, so comparing them as plain text without
  // minding the separator would take c2 for a part of c. The folder is a sibling of the fixture's
  // root, not below it, so the test removes it itself.
  std::string beside = drive.root() + "2";  // .../c2 beside .../c
  std::filesystem::create_directory(beside);
  std::ofstream(beside + "/X") << "beside x";
  ASSERT_EQ(symlink((beside + "/X").c_str(), drive.path("BESIDE.LNK").c_str()), 0);
  dos::DriveTable fromBeside({{'C', drive.root()}}, beside);
  EXPECT_EQ(Content(fromBeside, "X"), "beside x");  // the letterless drive's, not C:'s
  EXPECT_EQ(Content(fromBeside, "C:CONFIG.SYS"), "upper");
  // This table knows only the folders of C: and D:, so the link's target in c2 lies beyond both.
  EXPECT_TRUE(table().resolve("C:\\BESIDE.LNK").outside);
  std::filesystem::remove_all(beside);
}

TEST_F(DrivesTest, UnmappedOrMissingFoldersAreNoDrives) {
  // E: is mapped to a folder that does not exist and F: is not mapped at all; both must give the
  // same error.
  dos::DriveTable drives({{'C', drive.root()}, {'E', drive.path("NOT-THERE")}}, drive.root());
  EXPECT_EQ(drives.resolve("E:\\X").error, FileError::NoSuchDrive);
  EXPECT_EQ(drives.resolve("F:\\X").error, FileError::NoSuchDrive);
}

namespace {

// A name as the drive resolves it: what it reads ("" where it is no file), the host entry used
// and the other entry of the same name ("" where the look-up sees no other).
struct Spelling {
  const char* name;
  const char* content;
  const char* used;
  const char* unused;
};

void ExpectSameExistence(const dos::NameExistence& found, const dos::ResolvedName& resolved) {
  EXPECT_EQ(found.device, resolved.device);
  EXPECT_EQ(found.error, resolved.error);
  EXPECT_EQ(found.exists, resolved.exists);
  EXPECT_EQ(found.isFolder, resolved.isFolder);
  EXPECT_EQ(found.outside, resolved.outside);
}

// Each name as its case says; looked up among many names, each is found as alone.
void ExpectSpellings(const dos::DriveTable& drives, std::initializer_list<Spelling> cases) {
  dos::NameLookUps lookUps(drives);
  for (const Spelling& c : cases) {
    SCOPED_TRACE(c.name);
    dos::ResolvedName resolved = drives.resolve(c.name);
    EXPECT_EQ(resolved.hostName, c.used);
    EXPECT_EQ(resolved.unusedHostName, c.unused);
    if (*c.content)
      EXPECT_EQ(Content(drives, c.name), c.content);
    else
      EXPECT_TRUE(!resolved.exists || resolved.isFolder);
    ExpectSameExistence(lookUps.find(c.name), resolved);
  }
}

// Entries in `folder` until it is too big to list for a short name.
void FillUntilBig(const TemporaryDrive& drive, const std::string& folder) {
  drive.makeFolder(folder);
  struct stat big {};
  for (int i = 0; stat(drive.path(folder).c_str(), &big) == 0 && big.st_size < 65536 && i < 100000;
       ++i)
    std::ofstream(drive.path(folder + "/X" + std::to_string(i) + ".DAT"));
}

}  // namespace

// One DOS name is one host file, whatever its spelling: the upper-case entry, else the
// lower-case one, else the first in byte order; another entry of the same name, where the
// look-up sees one, is told and never used.
TEST_F(DrivesTest, CaseInsensitiveByOneRuleWhateverTheSpelling) {
  drive.write("CFG/Bootexec.001", "REM y");  // beside bootexec.001
  drive.write("CFG/Bootcfg.002", "second");  // neither in upper nor in lower case
  drive.write("CFG/BootCfg.002", "first");
  dos::DriveTable drives = table();
  ExpectSpellings(drives, {
                              {"C:\\config.sys", "upper", "CONFIG.SYS", "config.sys"},
                              {"C:\\CONFIG.SYS", "upper", "CONFIG.SYS", "config.sys"},
                              {"C:\\Config.Sys", "upper", "CONFIG.SYS", "config.sys"},
                              {"C:\\CFG\\Bootexec.001", "REM x", "bootexec.001", "Bootexec.001"},
                              {"C:\\CFG\\BOOTEXEC.001", "REM x", "", ""},
                              {"C:\\CFG\\bootcfg.002", "first", "BootCfg.002", "Bootcfg.002"},
                              {"C:\\CFG\\Bootcfg.002", "first", "BootCfg.002", "Bootcfg.002"},
                              {"c:/WINDOWS\\WIN.INI", "win", "", ""},
                              {"C:\\WINDOWS\\SYSTEM.INI", "", "", ""},
                          });
}

// A big folder is not listed for a short name that no spelling in upper or lower case finds;
// what is found must be what the listing would have found, by the same rule.
TEST_F(DrivesTest, TheRuleHoldsInAFolderTooBigToList) {
  drive.write("BIG/Cdrom/X", "cdrom");  // "CDrom" comes first in byte order
  drive.write("BIG/CDrom/X", "CDrom");
  drive.write("BIG/Sb", "a file");  // looked through as a folder, the folder counts
  drive.write("BIG/sB/X", "sB");
  drive.write("BIG/Dos.Sys", "dos");
  FillUntilBig(drive, "BIG");
  dos::DriveTable drives = table();
  ExpectSpellings(drives, {
                              {"C:\\BIG\\CDROM\\X", "CDrom", "", ""},
                              {"C:\\BIG\\SB\\X", "sB", "", ""},
                              {"C:\\BIG\\DOS.SYS", "dos", "", ""},
                              {"C:\\BIG\\SB", "a file", "Sb", "sB"},
                              {"C:\\BIG\\CDROM", "", "CDrom", "Cdrom"},
                              {"C:\\BIG\\HIMEM.SYS", "", "", ""},
                          });
  EXPECT_FALSE(drives.resolve("C:\\BIG\\HIMEM.SYS").exists);
  EXPECT_EQ(drives.resolve("C:\\BIG\\NO\\X").error, FileError::NoSuchDirectory);
}

// Names looked up together are found as each is alone: links within the drives and out of
// them, folders and files of one name, folders on the way that are not there or are files.
TEST_F(DrivesTest, ManyNamesLookedUpTogetherAreFoundAsEachAlone) {
  drive.write("DOS/HIMEM.SYS", "");
  drive.write("DOS/mouse.com/X", "");  // the lower-case entry, a folder, is the one used
  drive.write("DOS/Mouse.Com", "");
  drive.write("DOS/Sb", "");  // looked through as a folder, the folder counts
  drive.write("DOS/sB/X.EXE", "");
  drive.write("UTIL/X.EXE", "");
  other.write("X", "");
  ASSERT_EQ(symlink("HIMEM.SYS", drive.path("DOS/LINK.SYS").c_str()), 0);
  ASSERT_EQ(symlink(other.path("X").c_str(), drive.path("DOS/OTHER.SYS").c_str()), 0);
  ASSERT_EQ(symlink("/tmp", drive.path("DOS/OUT").c_str()), 0);
  ASSERT_EQ(symlink("nowhere", drive.path("DOS/DANGLING.SYS").c_str()), 0);
  ASSERT_EQ(symlink("../UTIL", drive.path("DOS/TOUTIL").c_str()), 0);
  ASSERT_EQ(mkfifo(drive.path("DOS/PIPE.SYS").c_str(), 0600), 0);
  dos::DriveTable drives = table();
  const char* names[] = {
      "C:\\DOS\\HIMEM.SYS",
      "C:\\dos\\himem.sys",
      "C:\\DOS\\MOUSE.COM",
      "C:\\DOS\\LINK.SYS",
      "C:\\DOS\\OTHER.SYS",
      "C:\\DOS\\OUT",
      "C:\\DOS\\OUT\\X",
      "C:\\DOS\\DANGLING.SYS",
      "C:\\DOS\\PIPE.SYS",
      "C:\\DOS\\SB\\X.EXE",
      "C:\\DOS\\SB",
      "C:\\DOS\\TOUTIL\\X.EXE",
      "C:\\DOS\\TOUTIL\\NO.EXE",
      "C:\\DOS\\NEW.SYS",
      "C:\\DOS\\HIMEM.SYS\\X",
      "C:\\NODIR\\X.EXE",
      "C:\\NODIR\\Y.EXE",
      "C:\\CONFIG.SYS\\X",
      "C:\\DOS",
      "C:\\",
      "DOS\\HIMEM.SYS",
      "D:\\X",
      "Q:\\X",
      "C:\\A+B",
      "NUL",
      "C:\\DOS\\COM1.EXE",
  };
  dos::NameLookUps lookUps(drives);
  for (int pass = 0; pass < 2; ++pass)  // the second from what the first read
    for (const char* name : names) {
      SCOPED_TRACE(name);
      ExpectSameExistence(lookUps.find(name), drives.resolve(name));
    }
  EXPECT_TRUE(lookUps.find("C:\\DOS\\HIMEM.SYS").exists);
  EXPECT_TRUE(lookUps.find("C:\\DOS\\MOUSE.COM").isFolder);
  EXPECT_TRUE(lookUps.find("C:\\DOS\\OUT").outside);
  EXPECT_EQ(lookUps.find("C:\\NODIR\\X.EXE").error, FileError::NoSuchDirectory);
}

// A small folder is read once for all the names looked up in it: what it held then. A big one
// is never listed whole for names short enough to try in every spelling, so there a file made
// between two look-ups is found.
TEST_F(DrivesTest, ManyNamesReadASmallFolderOnceAndABigOneNotWhole) {
  FillUntilBig(drive, "BIG");
  dos::DriveTable drives = table();
  dos::NameLookUps lookUps(drives);
  EXPECT_FALSE(lookUps.find("C:\\CFG\\NC.EXE").exists);
  EXPECT_FALSE(lookUps.find("C:\\BIG\\NC.EXE").exists);
  drive.write("CFG/Nc.Exe", "");
  drive.write("BIG/Nc.Exe", "");
  EXPECT_FALSE(lookUps.find("C:\\CFG\\NC.EXE").exists);
  EXPECT_TRUE(lookUps.find("C:\\BIG\\NC.EXE").exists);
  EXPECT_TRUE(dos::NameLookUps(drives).find("C:\\CFG\\NC.EXE").exists);
}

TEST_F(DrivesTest, TheLetterlessCurrentDrivesFolderIsInsideTheBoundary) {
  other.write("X", "x");
  ASSERT_EQ(symlink(other.path("X").c_str(), drive.path("TOWORK").c_str()), 0);
  // The same link is resolved through two tables that differ only in their working folder. Here
  // that folder holds the target, so the link may be followed; in the second table it is C:'s own
  // root, and the target falls outside.
  dos::DriveTable fromOutside({{'C', drive.root()}}, other.root());
  dos::ResolvedName followed = fromOutside.resolve("C:\\TOWORK");
  EXPECT_TRUE(followed.exists);
  EXPECT_FALSE(followed.outside);
  dos::DriveTable fromInside({{'C', drive.root()}}, drive.root());
  dos::ResolvedName refused = fromInside.resolve("C:\\TOWORK");
  EXPECT_TRUE(refused.outside);
  EXPECT_FALSE(refused.exists);
}

TEST_F(DrivesTest, NoFreeHandleForAFolderIsNoFreeHandle) {
  struct rlimit saved {};
  getrlimit(RLIMIT_NOFILE, &saved);
  struct rlimit low = saved;
  // A low soft limit lets the loop below use up the handles after a few dozen opens; the hard
  // limit stays, so the old value can be put back.
  low.rlim_cur = 64;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
  // The table is built while handles are still free, so that the shortage meets resolve and not
  // the constructor.
  dos::DriveTable drives = table();
  std::vector<int> taken;
  for (int handle; (handle = open("/dev/null", O_RDONLY)) >= 0;) taken.push_back(handle);
  FileError error = drives.resolve("C:\\CFG\\BOOTEXEC.001").error;
  // Handles and limit are restored before the check, so that a failure can be reported and later
  // tests run normally.
  for (int handle : taken) close(handle);
  setrlimit(RLIMIT_NOFILE, &saved);
  EXPECT_EQ(error, FileError::NoFreeHandle);  // not a missing folder
}

TEST_F(DrivesTest, AbsoluteLinksMayNameADriveFolderAsItWasGiven) {
  std::string alias = other.path("alias");  // the drive's folder reached through a link
  ASSERT_EQ(symlink(drive.root().c_str(), alias.c_str()), 0);
  // The target is spelled through the alias, not through the folder's real path, so the drive's
  // folder has to be recognised in the form the table was given.
  ASSERT_EQ(symlink((alias + "/CONFIG.SYS").c_str(), drive.path("ABS.LNK").c_str()), 0);
  // Shortened as text, this target would equal the one above. It must still be refused, because
  // following it step by step leaves the drive.
  ASSERT_EQ(symlink((alias + "/../alias/CONFIG.SYS").c_str(), drive.path("UP.LNK").c_str()), 0);
  dos::DriveTable drives({{'C', alias}}, alias);
  EXPECT_EQ(Content(drives, "C:\\ABS.LNK"), "upper");
  EXPECT_TRUE(drives.resolve("C:\\UP.LNK").outside);  // ".." above the drive folder: refused
}

TEST_F(DrivesTest, ASmallFileIsReplacedFromMemoryAndTheCurrentPlaceIsKnown) {
  dos::DriveTable drives = table("CFG");
  EXPECT_EQ(drives.currentLetter(), 'C');
  EXPECT_EQ(drives.currentDirectory(), dos::DrivePath{"CFG"});
  dos::ReplaceResult replaced = drives.replaceFile(drives.resolve("bootexec.001"), "REM y", true);
  EXPECT_EQ(replaced.code, dos::ReplaceOutcome::Done);
  EXPECT_EQ(replaced.problem, "");
  EXPECT_EQ(drive.read("CFG/bootexec.001"), "REM y");
  replaced = drives.replaceFile(drives.resolve("\\WINDOWS"), "x", false);
  EXPECT_EQ(replaced.code, dos::ReplaceOutcome::CreationError);
  EXPECT_EQ(replaced.problem, "");
}

TEST_F(DrivesTest, RemovingTakesTheEntryItselfAndNeverAFolderOrAReadOnlyFile) {
  other.write("X", "outside");
  drive.write("HOLD.00Y", "hold");
  drive.write("LOCKED.00Y", "keep");
  chmod(drive.path("LOCKED.00Y").c_str(), 0444);
  ASSERT_EQ(symlink(other.path("X").c_str(), drive.path("OUT.00Y").c_str()), 0);
  ASSERT_EQ(symlink("CONFIG.SYS", drive.path("IN.00Y").c_str()), 0);
  dos::DriveTable drives = dos::DriveTable({{'C', drive.root()}}, drive.root());
  struct Case {
    std::string name;
    FileError error;
  };
  for (const Case& c :
       {Case{"hold.00y", FileError::None}, Case{"OUT.00Y", FileError::None},
        Case{"IN.00Y", FileError::None}, Case{"NONE.00Y", FileError::NoSuchFile},
        Case{"CFG", FileError::AccessRefused}, Case{"LOCKED.00Y", FileError::AccessRefused},
        Case{"NUL", FileError::AccessRefused}})
    EXPECT_EQ(drives.remove(drives.resolve(c.name)).code, c.error) << c.name;
  EXPECT_EQ(other.read("X"), "outside");  // the links went, not what they led to
  EXPECT_EQ(drive.read("CONFIG.SYS"), "upper");
  EXPECT_FALSE(std::filesystem::exists(drive.path("HOLD.00Y")));
  EXPECT_FALSE(std::filesystem::is_symlink(drive.path("OUT.00Y")));
  EXPECT_TRUE(drive.exists("LOCKED.00Y"));

  auto memory = std::make_shared<dos::MemoryDrive>();
  memory->addFile("A/HOLD.00Y", "x");
  memory->addFile("RO.00Y", "x", true);
  dos::DriveTable inMemory({{'C', memory}}, 'C');
  EXPECT_EQ(inMemory.remove(inMemory.resolve("a\\hold.00y")).code, FileError::None);
  EXPECT_EQ(inMemory.remove(inMemory.resolve("RO.00Y")).code, FileError::AccessRefused);
  EXPECT_EQ(inMemory.remove(inMemory.resolve("A")).code, FileError::AccessRefused);
  EXPECT_TRUE(SameFiles(memory->files(), std::map<std::string, std::string>{{"RO.00Y", "x"}}));
}

// The path a drive folder was given as, made absolute as std::filesystem would make it.
TEST(GivenPathTest, IsTheLexicallyNormalAbsolutePath) {
  for (const auto& [path, working] : std::vector<std::pair<std::string, std::string>>{
           {"/a/b", "/w"},
           {"a/b/", "/w/x"},
           {"", "/w"},
           {".", "/w/"},
           {"./a/./b", "/w"},
           {"../a", "/w/x"},
           {"../../../a", "/w"},
           {"/a/../../b", "/w"},
           {"a//b///c", "//w//x"},
           {"..", "/"},
           {"a/..", "/w/../v"},
       }) {
    std::filesystem::path absolute = !path.empty() && path.front() == '/'
                                         ? std::filesystem::path(path)
                                         : working / std::filesystem::path(path);
    std::string expected = absolute.lexically_normal().string();
    while (expected.size() > 1 && expected.back() == '/') expected.pop_back();
    EXPECT_EQ(dos::GivenPath(path, working), expected) << path << " in " << working;
  }
}

namespace {

// The handle of the one unnamed temporary file open in `folder`; -1 where there is none.
int OpenTemporaryIn(const std::string& folder) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    std::string target = std::filesystem::read_symlink(entry.path(), error).string();
    if (!error && target.starts_with(folder + "/#") && target.ends_with(" (deleted)"))
      return std::stoi(entry.path().filename().string());
  }
  return -1;
}

}  // namespace

// A byte that reads back otherwise than it was copied or written fails the verify and leaves the
// old file as it was: in the part the host copied, and in the part written behind it.
TEST(FolderReadBackTest, AByteChangedOnTheWayFailsTheVerify) {
  const std::string source = "bytes the host copies", tail = "bytes written";
  for (bool inCopiedPart : {true, false}) {
    TemporaryDrive drive;
    drive.write("OLD.TXT", "old");
    drive.write("SRC.TXT", source);
    dos::DriveTable table({{'C', drive.root()}}, drive.root());
    dos::OpenResult opened = table.openForReading(table.resolve("C:\\SRC.TXT"));
    ASSERT_TRUE(opened.value);
    dos::BeginResult begun = table.beginReplace(table.resolve("C:\\OLD.TXT"));
    ASSERT_TRUE(begun.value);
    begun.value->willVerify(true);
    dos::CopyResult copied;
    do {
      copied = begun.value->copyFrom(*opened.value, 1 << 20);
      ASSERT_EQ(copied.code, dos::ReplaceOutcome::Done);
      ASSERT_TRUE(copied.value) << "the host copies between two files of one folder";
    } while (*copied.value != 0);
    ASSERT_EQ(begun.value->write(reinterpret_cast<const unsigned char*>(tail.data()), tail.size()),
              dos::ReplaceOutcome::Done);
    int temporary = OpenTemporaryIn(drive.root());
    ASSERT_GE(temporary, 0);
    off_t at = inCopiedPart ? 3 : static_cast<off_t>(source.size() + 3);
    ASSERT_EQ(pwrite(temporary, "#", 1, at), 1);
    EXPECT_EQ(begun.value->commit(true).code, dos::ReplaceOutcome::VerifyError) << inCopiedPart;
    begun.value.reset();
    EXPECT_EQ(drive.files(),
              (std::map<std::string, std::string>{{"OLD.TXT", "old"}, {"SRC.TXT", source}}));
  }
}
