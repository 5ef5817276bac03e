// An interrupted change is settled by the next run only where the image is exactly as the
// change left it; a record never crosses to another file system. Other programs' writes
// (mtools standing in for DOS) are never undone.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>

#include "dos/fat_image_fixture.h"
#include "dos/fat_volume.h"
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
// saved (0: at once). `name` names the image (else driveValue()), from `folder` when given.
void KilledReplace(const FatImage& image, const dos::DrivePath& path, const std::string& content,
                   int after, const std::string& name = "", const std::string& folder = "") {
  std::string record = image.recordPath();
  pid_t child = fork();
  if (child == 0) {
    if (!folder.empty() && chdir(folder.c_str()) != 0) _exit(2);
    std::unique_ptr<ImageDrive> drive =
        ImageDrive::Open(name.empty() ? image.driveValue() : name).value;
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

// Opens the image by `name` from `folder`, as a run started there would: what it said.
std::string OpenedAs(const std::string& name, const std::string& folder) {
  int said[2];
  if (pipe(said) != 0) return "no pipe";
  pid_t child = fork();
  if (child == 0) {
    close(said[0]);
    std::string problem;
    if (chdir(folder.c_str()) != 0) problem = "no folder";
    if (problem.empty()) {
      dos::Opened<ImageDrive> opened = ImageDrive::Open(name);
      problem = opened.problem;
      if (!opened.value) problem += " (not opened)";
    }
    _exit(write(said[1], problem.data(), problem.size()) < 0 ? 1 : 0);
  }
  close(said[1]);
  std::string problem;
  char buffer[512];
  for (ssize_t got; (got = read(said[0], buffer, sizeof buffer)) > 0;)
    problem.append(buffer, static_cast<std::size_t>(got));
  close(said[0]);
  waitpid(child, nullptr, 0);
  return problem;
}

// The state folder, and so the intent folder, of this test's runs, until it ends.
class StateFolderFor {
 public:
  explicit StateFolderFor(const std::string& folder) {
    if (const char* was = std::getenv("VORLANE_HISTORY")) was_ = was;
    setenv("VORLANE_HISTORY", folder.c_str(), 1);
  }
  ~StateFolderFor() {
    if (was_) {
      setenv("VORLANE_HISTORY", was_->c_str(), 1);
    } else {
      unsetenv("VORLANE_HISTORY");
    }
  }

 private:
  std::optional<std::string> was_;
};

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
  std::optional<dos::IntentRecord> record = dos::LoadIntentRecord(image.recordPath()).value;
  ASSERT_TRUE(record && !record->newChain.empty());
  image.put("DOSFILE.TXT", Pattern(2000, 'd'));  // mtools takes the first free clusters
  std::string before = image.bytes();
  {
    auto [code, drive, problem] = ImageDrive::Open(image.driveValue());  // a list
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
  dos::Opened<ImageDrive> opened = ImageDrive::Open(image.driveValue());
  ASSERT_TRUE(opened.value);
  EXPECT_TRUE(image.bytes() == before);
  EXPECT_TRUE(KeptAside(image.recordPath()));
  EXPECT_NE(opened.problem.find("neither the old nor the new"), std::string::npos)
      << opened.problem;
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
    dos::Opened<ImageDrive> drive = ImageDrive::Open(image.driveValue());
    ASSERT_TRUE(drive.value) << drive.problem;
    EXPECT_EQ(ReplaceWhole(*drive.value, {"CONFIG.SYS"}, "second"), ReplaceOutcome::Done);
  }
  EXPECT_TRUE(dos::IntentPending(one));  // still there for partition 1
  EXPECT_EQ(image.type("CONFIG.SYS"), "second");

  std::filesystem::copy_file(one, two, std::filesystem::copy_options::overwrite_existing);
  std::string before = image.bytes();
  dos::Opened<ImageDrive> opened = ImageDrive::Open(image.driveValue());
  ASSERT_TRUE(opened.value);
  EXPECT_TRUE(image.bytes() == before);
  EXPECT_TRUE(KeptAside(two));
  EXPECT_NE(opened.problem.find("another file system"), std::string::npos) << opened.problem;
  EXPECT_EQ(image.fsckProblems(), "");

  image.select(1);
  ASSERT_TRUE(ImageDrive::Open(image.driveValue()).value);  // settled at home
  EXPECT_FALSE(dos::IntentPending(one));
  EXPECT_EQ(image.fsckProblems(), "");
  std::string now = image.type("CONFIG.SYS");
  EXPECT_TRUE(now == Pattern(3000, '1') || now == Pattern(5000, 'n')) << now;
}

// Every name of one image file finds its one record: a change cut short under the image's
// path is settled under a hard link, one cut short there under a symbolic link from another
// folder, one cut short there under a relative path; a pending record where an earlier version
// kept it (beside the name, "disk.img.vorlane-intent") is settled too. fsck.fat finds nothing
// after every round.
TEST(ImageSettle, EveryNameOfTheImageSettlesItsOneRecord) {
  FatImage image({"Fat16", 16, 0, 8 * 1024, false, 1});
  image.put("CONFIG.SYS", Pattern(3000, 'o'));
  std::string folder = image.folder(), elsewhere = folder + "/elsewhere";
  StateFolderFor state(folder + "/state");  // made by the first record
  std::filesystem::create_directory(elsewhere);
  std::filesystem::create_hard_link(image.path(), folder + "/linked.img");
  std::filesystem::create_symlink(image.path(), elsewhere + "/symbolic.img");
  std::filesystem::create_hard_link(image.path(), elsewhere + "/other.img");
  struct Name {
    std::string name, folder;
  };
  const std::vector<Name> names = {
      {image.path(), "/"},         {folder + "/linked.img", "/"},   {"other.img", elsewhere},
      {"symbolic.img", elsewhere}, {elsewhere + "/other.img", "/"}, {"linked.img", folder},
      {"disk.img", folder}};
  for (std::size_t round = 0; round + 1 < names.size(); ++round) {
    SCOPED_TRACE("killed under " + names[round].name + ", then opened as " + names[round + 1].name);
    KilledReplace(image, {"CONFIG.SYS"}, Pattern(4000 + round, 'n'), 2, names[round].name,
                  names[round].folder);
    if (round + 2 == names.size()) {  // where the earlier version kept the record
      std::filesystem::copy_file(image.recordPath(), image.path() + ".vorlane-intent");
      std::filesystem::remove(image.recordPath());
    }
    EXPECT_EQ(OpenedAs(names[round + 1].name, names[round + 1].folder), "");
    EXPECT_EQ(image.recordPath().rfind(folder + "/state/intent/", 0), 0u) << image.recordPath();
    struct stat made {};
    EXPECT_EQ(stat((folder + "/state/intent").c_str(), &made), 0);
    EXPECT_EQ(made.st_mode & 0777, 0700u);
    EXPECT_FALSE(dos::IntentPending(image.recordPath()));
    EXPECT_FALSE(dos::IntentPending(image.path() + ".vorlane-intent"));
    EXPECT_FALSE(std::filesystem::exists(image.recordPath() + ".kept"));
    EXPECT_EQ(image.fsckProblems(), "");
    std::string now = image.type("CONFIG.SYS");
    EXPECT_TRUE(now.size() == 3000 || now.size() == 4000 + round ||
                now == Pattern(4000 + round - 1, 'n'))
        << now.size();
  }
}

// A record cut short in one of its two places while the links now point at the other: a hard
// link made since (in another folder), or the other links removed since. The record made
// beside the image is found from that folder's names only.
TEST(ImageSettle, ARecordLeftBeforeTheLinksChangedIsSettled) {
  struct Case {
    const char* name;
    bool linkedBefore, linkedAfter;
  };
  for (const Case& c : {Case{"a hard link made since", false, true},
                        Case{"its other hard link removed since", true, false}}) {
    SCOPED_TRACE(c.name);
    FatImage image({"Fat16", 16, 0, 8 * 1024, false, 1});
    image.put("CONFIG.SYS", Pattern(3000, 'o'));
    std::string elsewhere = image.folder() + "/elsewhere", other = elsewhere + "/other.img";
    StateFolderFor state(image.folder() + "/state");
    std::filesystem::create_directory(elsewhere);
    if (c.linkedBefore) std::filesystem::create_hard_link(image.path(), other);
    std::string before = image.recordPath();
    KilledReplace(image, {"CONFIG.SYS"}, Pattern(5000, 'n'), 2);
    if (c.linkedAfter) std::filesystem::create_hard_link(image.path(), other);
    if (!c.linkedAfter) std::filesystem::remove(other);
    EXPECT_EQ(OpenedAs(image.path(), "/"), "");
    EXPECT_NE(image.recordPath(), before);
    EXPECT_FALSE(dos::IntentPending(before));
    EXPECT_FALSE(dos::IntentPending(image.recordPath()));
    EXPECT_FALSE(std::filesystem::exists(before + ".kept"));
    EXPECT_EQ(image.fsckProblems(), "");
    std::string now = image.type("CONFIG.SYS");
    EXPECT_TRUE(now.size() == 3000 || now.size() == 5000) << now.size();
  }
}

// A record is replayed only on the image exactly as its change left it. Each of these keeps
// it aside and leaves the image byte for byte as it was: a cluster the change would free or
// link that another file owns now; an old chain that was freed and reused since; another
// volume id (the file system was made again).
TEST(ImageSettle, ARecordThatNoLongerFitsIsKeptAside) {
  struct Case {
    const char* name;
    int after;  // writes after the record when the kill comes
    std::function<void(const FatImage&)> since;
    const char* problem;
  };
  for (const Case& c : {
           // The other file owns the chain's last four clusters, linked as the chain links
           // them: only their owner tells them apart.
           Case{"another file owns its new clusters", 0,
                [](const FatImage& image) {
                  image.put("FILLER.TXT", Pattern(3072, 'f'));   // its first six
                  image.put("DOSFILE.TXT", Pattern(2000, 'd'));  // its last four
                  image.erase("FILLER.TXT");
                },
                "its new clusters have been taken since"},
           Case{"its old chain was freed and reused", 3,
                [](const FatImage& image) {
                  std::optional<dos::IntentRecord> record =
                      dos::LoadIntentRecord(image.recordPath()).value;
                  ASSERT_TRUE(record && !record->oldChain.empty());
                  auto [code, volume, problem] =
                      dos::FatVolume::Open(dos::ImageFile::Open(image.driveValue()).value);
                  ASSERT_TRUE(volume) << problem;
                  for (std::uint32_t cluster : record->oldChain) volume->setEntry(cluster, 0);
                  ASSERT_TRUE(volume->writeTable());
                  image.put("FILLER.TXT", Pattern(1024, 'f'));   // its first two clusters
                  image.put("DOSFILE.TXT", Pattern(2000, 'd'));  // its last four
                  image.erase("FILLER.TXT");
                },
                "its old clusters have been taken since"},
           Case{"another volume id", 2,
                [](const FatImage& image) {
                  std::optional<dos::IntentRecord> record =
                      dos::LoadIntentRecord(image.recordPath()).value;
                  ASSERT_TRUE(record);
                  record->volumeId ^= 1;
                  ASSERT_TRUE(dos::SaveIntentRecord(image.recordPath(), *record));
                },
                "another file system"},
       }) {
    SCOPED_TRACE(c.name);
    FatImage image({"Fat16", 16, 0, 8 * 1024, false, 1});
    image.put("CONFIG.SYS", Pattern(3000, 'o'));
    KilledReplace(image, {"CONFIG.SYS"}, Pattern(5000, 'n'), c.after);
    c.since(image);
    std::string dosFile = image.type("DOSFILE.TXT");
    std::string before = image.bytes();
    auto [code, drive, problem] = ImageDrive::Open(image.driveValue());
    ASSERT_TRUE(drive);
    EXPECT_TRUE(image.bytes() == before);
    EXPECT_TRUE(KeptAside(image.recordPath()));
    EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
    EXPECT_EQ(image.type("DOSFILE.TXT"), dosFile);
    std::string fsck = image.fsckProblems();
    EXPECT_EQ(fsck.find("share"), std::string::npos) << fsck;
  }
}

// A cloned partition has the length and the volume id of its original. Partition 1 killed in
// a change, then the table changed so that partition 1 is the clone: its record, of another
// offset, is kept aside and neither copy of the file system is touched.
TEST(ImageSettle, ARecordOfAnotherOffsetIsKeptAsideOnAClone) {
  FatImage image("label: dos\nstart=2048, size=16384, type=6\nstart=18432, size=16384, type=6\n",
                 {{1, 2048, 8 * 1024}, {2, 18432, 8 * 1024}});
  image.put("CONFIG.SYS", Pattern(3000, 'o'));
  std::string bytes = image.bytes();
  const std::size_t one = 2048 * 512, two = 18432 * 512, length = 8 * 1024 * 1024;
  bytes.replace(two, length, bytes.substr(one, length));  // the clone
  image.setBytes(bytes);
  KilledReplace(image, {"CONFIG.SYS"}, Pattern(5000, 'n'), 2);
  bytes = image.bytes();
  auto putStart = [&](int slot, std::uint32_t sector) {
    for (int i = 0; i < 4; ++i)
      bytes[446 + 16 * static_cast<std::size_t>(slot) + 8 + static_cast<std::size_t>(i)] =
          static_cast<char>(sector >> (8 * i));
  };
  putStart(0, 18432);  // partition 1 is the clone now, partition 2 the original
  putStart(1, 2048);
  image.setBytes(bytes);
  auto [code, drive, problem] = ImageDrive::Open(image.path());
  ASSERT_TRUE(drive);
  EXPECT_TRUE(image.bytes() == bytes);
  EXPECT_TRUE(KeptAside(image.recordPath()));
  EXPECT_NE(problem.find("another file system"), std::string::npos) << problem;
}
