// Switches inside a partitioned FAT16 disk image behave as on a folder drive; what they leave
// is read back by mtools, checked by fsck.fat and by DOSBox; kills never tear a file.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <sstream>

#include "dos/fat_directory.h"
#include "dos/fat_image_fixture.h"
#include "dos/fat_volume.h"
#include "dos/intent_record.h"
#include "support/configuration_files.h"
#include "support/copy_pause.h"
#include "support/same_bytes.h"
#include "support/temporary_drive.h"

namespace {

// A partitioned FAT16 image of 512-byte clusters: the folders span several clusters.
std::unique_ptr<FatImage> MachineImage(const std::map<std::string, std::string>& files,
                                       const ImageKind& kind = {"Fat16", 16, 1, 16 * 1024, false,
                                                                1}) {
  auto image = std::make_unique<FatImage>(kind);
  for (const auto& [path, content] : files) image->put(path, content);
  for (int i = 0; i < 40; ++i) {
    image->put("WINDOWS/FILLER" + std::to_string(i) + ".TXT", "filler");
    image->put("CFG/FILLER" + std::to_string(i) + ".TXT", "filler");
  }
  return image;
}

RunResult RunOnImage(const FatImage& image, const std::vector<std::string>& arguments) {
  return RunProgramIn(image.folder(), image.driveValue(), VORLSET_PATH, arguments,
                      {"VORLANE_CURRENT=C:\\CFG"});
}

// Host lines name host paths, which differ between the two drives.
std::string WithoutHostLines(const std::string& text) {
  std::string kept;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("vorlset: ", 0) != 0 && line.rfind("vorlcmd: ", 0) != 0) kept += line + "\n";
  return kept;
}

std::string UpperPath(std::string path) {
  for (char& c : path) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return path;
}

}  // namespace

// The same runs on a folder drive and on an image drive: the same status, the same screen and
// messages, the same files afterwards; the image clean for fsck.fat.
TEST(ImageSwitch, BehavesAsOnAFolderDrive) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    std::string readOnly;  // a file made read-only first
    std::vector<std::vector<std::string>> before = {};
    std::vector<std::string> missing = {};  // live files the drive lacks
  };
  for (const Case& c : {
           Case{"switch", {"002"}, ""},
           Case{"windows switch", {"c:\\windows", "002"}, ""},
           Case{"level without configuration", {"007"}, ""},
           Case{"read-only CONFIG.SYS", {"002"}, "CONFIG.SYS"},
           Case{"list", {}, ""},
           Case{"no such Windows directory", {"c:\\nowin", "002"}, ""},
           Case{"read-only WIN.INI", {"c:\\windows", "002"}, "WINDOWS/WIN.INI"},
           Case{"restore after a switch",
                {"--restore", "c:\\windows"},
                "",
                {{"c:\\windows", "002"}}},
           Case{"diff", {"--diff", "c:\\windows", "002"}, ""},
           Case{"drives", {"--drives"}, ""},
           Case{"no AUTOEXEC.BAT nor WIN.INI",
                {"c:\\windows", "002"},
                "",
                {},
                {"AUTOEXEC.BAT", "WINDOWS/WIN.INI"}},
       }) {
    SCOPED_TRACE(c.name);
    std::map<std::string, std::string> files = MachineFor002(3000);
    for (const std::string& path : c.missing) files.erase(path);
    TemporaryDrive folder;
    for (const auto& [path, content] : files) folder.write(path, content);
    std::unique_ptr<FatImage> image = MachineImage(files);
    if (!c.readOnly.empty()) {
      std::filesystem::permissions(folder.path(c.readOnly), std::filesystem::perms::owner_read);
      image->setReadOnly(c.readOnly);
    }
    RunResult onFolder, onImage;
    for (const std::vector<std::string>& arguments : c.before) {  // runs that set the scene
      RunProgramIn(folder.path("CFG"), folder.root(), VORLSET_PATH, arguments);
      RunOnImage(*image, arguments);
    }
    onFolder = RunProgramIn(folder.path("CFG"), folder.root(), VORLSET_PATH, c.arguments);
    onImage = RunOnImage(*image, c.arguments);
    EXPECT_EQ(onImage.status, onFolder.status);
    if (!c.missing.empty()) {
      EXPECT_EQ(onImage.status, 0);
      EXPECT_EQ(image->type("AUTOEXEC.BAT"), MachineFor002(3000).at("CFG/bootexec.002") + "\x1a");
      EXPECT_EQ(image->type("WINDOWS/WIN.INI"), MachineFor002(3000).at("CFG/winini.002") + "\x1a");
    }
    // Where the drive lives on the host (--drives names it) is the one difference.
    auto hostPathsOut = [](std::string text, const std::string& path) {
      for (std::size_t at; (at = text.find(path)) != std::string::npos;)
        text.replace(at, path.size(), "<C:>");
      return text;
    };
    EXPECT_EQ(hostPathsOut(onImage.output, image->path()),
              hostPathsOut(onFolder.output, folder.root()));
    EXPECT_EQ(WithoutHostLines(onImage.error), WithoutHostLines(onFolder.error));
    EXPECT_EQ(image->fsckProblems(), "");
    for (const auto& [path, content] : folder.files())
      EXPECT_TRUE(SameBytes(image->type(path), content)) << path;
    // Every file the run made on the image is there on the folder too, in upper case.
    std::istringstream names(image->list());
    for (std::string line; std::getline(names, line);) {
      if (line.back() == '/' || line.find("FILLER") != std::string::npos) continue;
      std::string path = line.substr(3);
      bool made = files.find(path) == files.end();
      if (made) {
        EXPECT_EQ(path, UpperPath(path));
      }
      EXPECT_TRUE(folder.exists(path)) << path;
    }
    EXPECT_FALSE(dos::IntentPending(dos::IntentRecordPath(image->path())));
  }
}

// DOSBox mounts the switched image and copies CONFIG.SYS out: the bytes the switch wrote.
TEST(ImageSwitch, DosboxReadsWhatTheSwitchWrote) {
  if (RunTool("/tmp", {"sh", "-c", "command -v dosbox"}).status != 0)
    GTEST_SKIP() << "DOSBox is not installed";
  std::map<std::string, std::string> files = MachineFor002(3000);
  std::unique_ptr<FatImage> image = MachineImage(files);
  ASSERT_EQ(RunOnImage(*image, {"c:\\windows", "002"}).status, 0);
  std::string out = image->folder() + "/out";
  std::filesystem::create_directory(out);
  std::uintmax_t size = std::filesystem::file_size(image->path());
  std::string conf = image->folder() + "/dosbox.conf";
  std::ofstream(conf) << "[sdl]\noutput=surface\n[mixer]\nnosound=true\n[autoexec]\nmount d " << out
                      << "\nimgmount c " << image->path() << " -size 512,63,16,"
                      << size / (512 * 63 * 16) << " -t hdd -fs fat > d:\\mount.txt\n"
                      << "copy c:\\config.sys d:\\config.sys\ncopy c:\\windows\\win.ini "
                      << "d:\\win.ini\nexit\n";
  ToolResult run =
      RunTool(image->folder(), {"env", "SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy", "timeout",
                                "60", "dosbox", "-conf", conf, "-exit"});
  if (run.status != 0 || !std::filesystem::exists(out + "/MOUNT.TXT"))
    GTEST_SKIP() << "DOSBox cannot run here: " << run.output;
  TemporaryDrive expected;
  std::ifstream config(out + "/CONFIG.SYS", std::ios::binary),
      win(out + "/WIN.INI", std::ios::binary);
  std::stringstream configBytes, winBytes;
  configBytes << config.rdbuf();
  winBytes << win.rdbuf();
  EXPECT_TRUE(SameBytes(configBytes.str(), image->type("CONFIG.SYS")));
  EXPECT_TRUE(configBytes.str().rfind(files["CFG/bootcfg.002"], 0) == 0);
  EXPECT_TRUE(winBytes.str().rfind(files["CFG/winini.002"], 0) == 0);
}

namespace {

// Its copies wait at `pause`, when given.
pid_t StartSwitch(const FatImage& image, CopyPause* pause = nullptr) {
  std::vector<std::string> environment = {"VORLANE_DRIVE_C=" + image.driveValue(),
                                          "VORLANE_CURRENT=C:\\CFG"};
  if (pause) environment.push_back(pause->environmentEntry());
  return StartWindowsSwitchAlone(VORLSET_PATH, image.folder(), environment);
}

}  // namespace

// The run looks for programs that write the image without a lock once, before its first
// command, and its copies trust that look while only the run writes the image. Such a program
// that writes to it while a later copy is under way (and keeps it open) is seen by that copy,
// which takes its change back before it shows: the switch stops there.
TEST(ImageSwitch, ALocklessWriteDuringALaterCopyIsSeenBeforeItsChangeShows) {
  std::map<std::string, std::string> files = MachineFor002(100);
  std::unique_ptr<FatImage> image = MachineImage(files);
  CopyPause pause;
  pid_t child = StartSwitch(*image, &pause);
  ASSERT_TRUE(pause.next(child));
  pause.release();
  std::optional<CopyPause::Held> second = pause.next(child);
  ASSERT_TRUE(second);
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t writer = fork();
  if (writer == 0) {
    // Past a tick of a coarse file-system clock, the image's first byte rewritten as it is.
    int image_file = open(image->path().c_str(), O_RDWR);
    unsigned char first = 0;
    timespec tick{0, 20'000'000};
    nanosleep(&tick, nullptr);
    if (image_file < 0 || pread(image_file, &first, 1, 0) != 1 ||
        pwrite(image_file, &first, 1, 0) != 1)
      _exit(1);
    if (write(ready[1], "w", 1) != 1) _exit(1);
    for (;;) ::pause();
  }
  close(ready[1]);
  char said = 0;
  ASSERT_EQ(read(ready[0], &said, 1), 1);
  close(ready[0]);
  pause.release();
  while (pause.next(child)) pause.release();
  int status = 0;
  waitpid(child, &status, 0);
  kill(writer, SIGKILL);
  waitpid(writer, nullptr, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0) << status;
  std::string names = image->list();
  EXPECT_EQ(names.find("AUTOEXEC.00X"), std::string::npos) << second->destination << "\n" << names;
  EXPECT_NE(names.find("CONFIG.00X"), std::string::npos) << names;
  EXPECT_EQ(image->type("CONFIG.SYS"), files["CONFIG.SYS"]);
  EXPECT_EQ(image->type("AUTOEXEC.BAT"), files["AUTOEXEC.BAT"]);
  EXPECT_EQ(image->fsckProblems(), "");
}

// A Windows switch killed at random moments: every file old or new in full at once, and once
// the next run has been through, fsck.fat finds nothing wrong.
TEST(ImageSwitch, KilledAtRandomEveryFileIsOldOrNewAndTheNextRunLeavesItClean) {
  const std::size_t kSize = 64 * 1024;
  std::map<std::string, std::string> files = MachineFor002(kSize);
  std::map<std::string, std::string> after = {
      {"CONFIG.SYS", files["CFG/bootcfg.002"] + "\x1a"},
      {"AUTOEXEC.BAT", files["CFG/bootexec.002"] + "\x1a"},
      {"WINDOWS/WIN.INI", files["CFG/winini.002"] + "\x1a"},
      {"WINDOWS/SYSTEM.INI", files["CFG/sysini.002"] + "\x1a"},
      {"WINDOWS/PROGMAN.INI", files["CFG/progini.002"] + "\x1a"},
  };
  std::unique_ptr<FatImage> image = MachineImage(files);
  const std::string pristine = image->bytes();
  // Every copy of the switch waits, its temporary whole; each round kills the run at one of
  // them, while it waits or just after it was let go (inside its replacing or after it).
  CopyPause pause;
  int copies = 0;
  {
    pid_t child = StartSwitch(*image, &pause);
    for (; pause.next(child); ++copies) pause.release();
    waitpid(child, nullptr, 0);
  }
  ASSERT_GE(copies, 2) << "the switch made no copies that wait";
  std::mt19937 random(20261222);
  std::uniform_int_distribution<int> killedAt(1, copies);
  int mixed = 0, recordsLeft = 0;
  for (int round = 0; round < 30; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    image->setBytes(pristine);
    std::filesystem::remove(dos::IntentRecordPath(image->path()));
    pid_t child = StartSwitch(*image, &pause);
    ASSERT_GT(child, 0);
    int at = round < copies ? round + 1 : killedAt(random);
    for (int copy = 1; copy < at; ++copy) {
      ASSERT_TRUE(pause.next(child)) << "copy " << copy;
      pause.release();
    }
    ASSERT_TRUE(pause.next(child)) << "copy " << at;
    if (round >= copies && random() % 2) pause.release();
    kill(-child, SIGKILL);
    waitpid(child, nullptr, 0);
    for (int wait = 0; wait < 5000 && kill(-child, 0) == 0; ++wait)
      usleep(1000);  // its interpreter too: gone, and its lock let go
    recordsLeft += dos::IntentPending(dos::IntentRecordPath(image->path()));
    int changed = 0;
    for (const auto& [path, content] : after) {
      std::string now = image->type(path);
      // The end tells a torn file from mtype's complaint about the file system around it.
      EXPECT_TRUE(now == files[path] || now == content)
          << path << ": " << now.size() << " bytes, ending "
          << now.substr(now.size() > 160 ? now.size() - 160 : 0);
      changed += now == content;
    }
    mixed += changed > 0 && changed < static_cast<int>(after.size());
    RunResult next = RunOnImage(*image, {"c:\\windows", "002"});
    ASSERT_EQ(next.status, 0) << next.output << next.error;
    EXPECT_EQ(image->fsckProblems(), "");
    EXPECT_EQ(image->type("CONFIG.SYS"), after["CONFIG.SYS"]);
  }
  RecordProperty("killsBetweenFiles", mixed);
  RecordProperty("killsWithAnIntentRecordLeft", recordsLeft);
  EXPECT_GT(mixed, 0) << "no kill left some files switched and others not";
}

// Without VORLANE_CURRENT the working directory is a drive of its own, as today: the
// configurations come from the host folder, the files they replace are the image's.
TEST(ImageSwitch, ConfigurationsInTheWorkingFolderWithoutVorlaneCurrent) {
  std::map<std::string, std::string> files = MachineFor002(3000);
  std::unique_ptr<FatImage> image = MachineImage(files);
  TemporaryDrive working;
  working.write("bootcfg.002", "DEVICE=FROM.HOST\r\n");
  working.write("bootexec.002", "ECHO HOST\r\n");
  RunResult run = RunProgramIn(working.root(), image->driveValue(), VORLSET_PATH, {"002"});
  EXPECT_EQ(run.status, 0) << run.output << run.error;
  EXPECT_EQ(image->type("CONFIG.SYS"), "DEVICE=FROM.HOST\r\n\x1a");
  EXPECT_EQ(image->type("AUTOEXEC.BAT"), "ECHO HOST\r\n\x1a");
  EXPECT_EQ(image->type("CONFIG.00X"), files["CONFIG.SYS"] + "\x1a");
  EXPECT_EQ(image->fsckProblems(), "");
  EXPECT_EQ(working.files().size(), 2u);  // nothing written beside them
}

// An image that can't be a drive is a drive that does not exist, with a host line saying why.
TEST(ImageSwitch, RefusedImagesAreNamedInAHostLine) {
  TemporaryDrive folder;
  std::string qcow2(4096, '\0');
  qcow2.replace(0, 4, "QFI\xfb");
  folder.write("disk.qcow2", qcow2);
  RunResult missing =
      RunProgramIn(folder.root(), folder.path("nothing-here"), VORLSET_PATH, {"002"});
  RunResult refused = RunProgramIn(folder.root(), folder.path("disk.qcow2"), VORLSET_PATH, {"002"});
  EXPECT_EQ(refused.status, missing.status);
  EXPECT_NE(
      refused.error.find("vorlset: drive C: " + folder.path("disk.qcow2") + " is a qcow2 image"),
      std::string::npos)
      << refused.error;
  EXPECT_NE(refused.error.find("qemu-img convert"), std::string::npos);
}

// DOSBox's imgmount lines give image drives as VORLANE_DRIVE_<LETTER> does.
TEST(ImageSwitch, ImagesMountedInADosboxConfiguration) {
  std::map<std::string, std::string> files = MachineFor002(3000);
  std::unique_ptr<FatImage> image = MachineImage(files);
  std::string conf = image->folder() + "/dosbox.conf";
  std::ofstream(conf) << "[autoexec]\r\nimgmount c disk.img -t hdd -fs fat\r\n";
  ToolResult run = RunTool(image->folder(), {"env", "VORLANE_DOSBOX_CONF=" + conf,
                                             "VORLANE_DOSBOX_DIR=" + image->folder(),
                                             "VORLANE_CURRENT=C:\\CFG", VORLSET_PATH, "002"});
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(image->type("CONFIG.SYS"), files["CFG/bootcfg.002"] + "\x1a");
  EXPECT_EQ(image->fsckProblems(), "");
}

namespace {

// Damage planted through our own FAT layer: `change` sets FAT entries by cluster.
void Damage(
    const FatImage& image,
    const std::function<void(dos::FatVolume&,
                             const std::function<std::uint32_t(const std::string&)>&)>& change) {
  dos::Opened<dos::FatVolume> opened =
      dos::FatVolume::Open(dos::ImageFile::Open(image.driveValue()).value);
  ASSERT_TRUE(opened.value) << opened.problem;
  dos::FatVolume* volume = opened.value.get();
  auto firstOf = [&](const std::string& path) -> std::uint32_t {
    dos::FatFolder folder = dos::RootFolder(*volume);
    std::optional<dos::FatEntry> entry;
    std::istringstream parts(path);
    for (std::string part; std::getline(parts, part, '/');) {
      entry = dos::FindEntry(*volume, folder, part).value;
      if (!entry) return 0;
      folder = dos::FolderOf(*volume, *entry);
    }
    return entry->firstCluster() & 0xFFFF;
  };
  change(*volume, firstOf);
  ASSERT_TRUE(volume->writeTable());
}

// FAT copies that disagree, planted in the second copy only: the entry of `cluster` made an
// end mark, or a whole sector of the table filled.
void EndMarkInSecondCopy(dos::FatVolume& volume, std::uint32_t cluster) {
  const dos::FatGeometry& g = volume.geometry();
  std::uint64_t at = g.fatOffset + g.fatBytes;
  unsigned char bytes[4] = {0xFF, 0xFF, 0xFF, 0x0F};
  std::size_t size = g.kind == dos::FatKind::Fat32 ? 4 : 2;
  if (g.kind == dos::FatKind::Fat12) {
    at += cluster + cluster / 2;
    ASSERT_TRUE(volume.image().read(at, bytes, 2));
    if (cluster & 1) {
      bytes[0] |= 0xF0;
      bytes[1] = 0xFF;
    } else {
      bytes[0] = 0xFF;
      bytes[1] |= 0x0F;
    }
  } else {
    at += cluster * size;
  }
  ASSERT_TRUE(volume.image().write(at, bytes, size));
}

void FillSecondCopySector(dos::FatVolume& volume, std::uint64_t sector) {
  const dos::FatGeometry& g = volume.geometry();
  std::vector<unsigned char> bytes(g.bytesPerSector, 0xA5);
  ASSERT_TRUE(volume.image().write(g.fatOffset + g.fatBytes + sector * g.bytesPerSector,
                                   bytes.data(), bytes.size()));
}

std::uint32_t LastOf(dos::FatVolume& volume, std::uint32_t cluster) {
  while (*volume.entry(cluster) != dos::FatVolume::kEnd) cluster = *volume.entry(cluster);
  return cluster;
}

}  // namespace

// A switch on a damaged image changes nothing in it, not even the files its damage doesn't
// touch, and says to run fsck.fat. fsck.fat first confirms the damage is there.
TEST(ImageSwitch, DamagedImageIsNotWrittenBySwitchOrList) {
  using FirstOf = std::function<std::uint32_t(const std::string&)>;
  struct Case {
    const char* name;
    ImageKind kind;
    std::function<void(dos::FatVolume&, const FirstOf&)> change;
    const char* fsckSays;
  };
  for (const Case& c : {
           Case{"CONFIG.SYS shares clusters with a configuration",
                {"Fat12", 12, 0, 1440},
                [](dos::FatVolume&v, const FirstOf&first) {
                  std::uint32_t config = LastOf(v, first("CONFIG.SYS"));
                  std::uint32_t boot = first("CFG/BOOTCFG.002");
                  for (int i = 0; i < 4; ++i) boot = *v.entry(boot);  // its fifth of six
                  v.setEntry(boot, config);
                },
                "share"},
           Case{"C:\\WINDOWS's chain loops",
                {"Fat16", 16, 1, 16 * 1024, false, 1},
                [](dos::FatVolume&v, const FirstOf&first) {
                  std::uint32_t windows = first("WINDOWS");
                  v.setEntry(LastOf(v, windows), windows);
                },
                ""},
           Case{"AUTOEXEC.BAT's chain ends early",
                {"Fat16", 16, 1, 16 * 1024, false, 1},
                [](dos::FatVolume&v, const FirstOf&first) {
                  v.setEntry(first("AUTOEXEC.BAT"), dos::FatVolume::kEnd);
                },
                ""},
           Case{"FAT12 copies differ in one entry",
                {"Fat12", 12, 0, 1440},
                [](dos::FatVolume&v, const FirstOf&first) {
                  EndMarkInSecondCopy(v, first("CONFIG.SYS"));
                },
                "differ"},
           Case{"FAT16 copies differ in one entry",
                {"Fat16", 16, 1, 16 * 1024, false, 1},
                [](dos::FatVolume&v, const FirstOf&first) {
                  EndMarkInSecondCopy(v, first("CONFIG.SYS"));
                },
                "differ"},
           Case{"FAT32 copies differ in one entry",
                {"Fat32", 32, 0, 40 * 1024, false, 1},
                [](dos::FatVolume&v, const FirstOf&first) {
                  EndMarkInSecondCopy(v, first("CONFIG.SYS"));
                },
                "differ"},
           Case{"FAT12 copies differ in a whole sector",
                {"Fat12", 12, 0, 1440},
                [](dos::FatVolume&v, const FirstOf&) { FillSecondCopySector(v, 2); },
                "differ"},
           Case{"FAT16 copies differ in a whole sector",
                {"Fat16", 16, 1, 16 * 1024, false, 1},
                [](dos::FatVolume&v, const FirstOf&) { FillSecondCopySector(v, 1); },
                "differ"},
           Case{"FAT32 copies differ in a whole sector",
                {"Fat32", 32, 0, 40 * 1024, false, 1},
                [](dos::FatVolume&v, const FirstOf&) { FillSecondCopySector(v, 3); },
                "differ"},
       }) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<FatImage> image = MachineImage(MachineFor002(3000), c.kind);
    Damage(*image, c.change);
    std::string fsck = image->fsckProblems();
    ASSERT_NE(fsck, "");
    EXPECT_NE(fsck.find(c.fsckSays), std::string::npos) << fsck;
    std::string before = image->bytes();
    RunResult run = RunOnImage(*image, {"c:\\windows", "002"});
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.error.find("fsck.fat"), std::string::npos) << run.error;
    if (std::string(c.fsckSays) == "differ") {
      EXPECT_NE(run.error.find("its FAT copies differ"), std::string::npos) << run.error;
    }
    EXPECT_TRUE(image->bytes() == before);
    RunOnImage(*image, {"--list"});  // settles nothing, frees nothing
    EXPECT_TRUE(image->bytes() == before);
  }
}

// A list whose C: image is refused tells nothing about it: it ends with 1 and says why.
TEST(ImageSwitch, ListOfARefusedImageEndsNonZero) {
  std::unique_ptr<FatImage> image = MachineImage(MachineFor002(100));
  EXPECT_EQ(RunOnImage(*image, {"--list"}).status, 0);
  std::string bytes = image->bytes();
  bytes[image->offset() + 11] = bytes[image->offset() + 12] = 0;  // bytes per sector
  image->setBytes(bytes);
  RunResult list = RunOnImage(*image, {"--list"});
  EXPECT_EQ(list.status, 1);
  EXPECT_NE(list.error.find("damaged boot sector"), std::string::npos) << list.error;
  // A switch fails as DOS fails on that drive; its lines say to check the image, and none says
  // that the drive does not exist.
  for (const RunResult& run : {list, RunOnImage(*image, {"002"})}) {
    EXPECT_NE(run.error.find("damaged boot sector (bytes per sector); check it with fsck.fat"),
              std::string::npos)
        << run.error;
    EXPECT_EQ(run.error.find("does not exist"), std::string::npos) << run.error;
  }
  EXPECT_TRUE(image->bytes() == bytes);
}

// Logical drives of an extended partition are drives: a switch on D: (partition 6) leaves
// partitions 1 and 5 alone, and --drives names each FAT partition the image holds.
TEST(ImageSwitch, LogicalDrivesOfAnExtendedPartition) {
  FatImage image(
      "label: dos\nstart=2048, size=16384, type=6\nstart=20480, size=36864, type=5\n"
      "start=22528, size=16384, type=6\nstart=40960, size=16384, type=6\n",
      {{1, 2048, 8 * 1024}, {5, 22528, 8 * 1024}, {6, 40960, 8 * 1024}});
  for (int other : {1, 5}) {
    image.select(other);
    image.put("WHICH.TXT", std::to_string(other));
  }
  image.select(6);
  for (const auto& [path, content] : MachineFor002(3000)) image.put(path, content);
  RunResult run = RunProgramIn(image.folder(), image.path() + ":6", VORLSET_PATH, {"002"},
                               {"VORLANE_CURRENT=C:\\CFG"});
  EXPECT_EQ(run.status, 0) << run.error;
  EXPECT_EQ(image.type("CONFIG.SYS"), MachineFor002(3000)["CFG/bootcfg.002"] + "\x1a");
  EXPECT_EQ(image.fsckProblems(), "");
  for (int other : {1, 5}) {
    image.select(other);
    EXPECT_EQ(image.list(), "::/WHICH.TXT\n") << other;
    EXPECT_EQ(image.fsckProblems(), "") << other;
  }
  RunResult drives =
      RunProgramIn(image.folder(), image.path() + ":5", VORLSET_PATH, {"--drives"}, {});
  EXPECT_EQ(drives.status, 0);
  for (const char* line : {":1  (FAT primary partition, 8 MiB)", ":5  (FAT logical drive, 8 MiB)",
                           ":6  (FAT logical drive, 8 MiB)"})
    EXPECT_NE(drives.output.find(image.path() + line), std::string::npos) << drives.output;
}

// A switch on a dynamic VHD and on a differencing one: the files of the configuration, an
// image clean for fsck.fat that qemu-img and libvhdi read, and --drives saying what it is.
TEST(ImageSwitch, OnDynamicAndDifferencingVhds) {
  for (Vhd vhd : {Vhd::Dynamic, Vhd::Differencing}) {
    SCOPED_TRACE(vhd == Vhd::Dynamic ? "dynamic" : "differencing");
    FatImage image({"Fat16", 16, 1, 16 * 1024, false, 1, vhd});
    for (const auto& [path, content] : MachineFor002(3000)) image.put(path, content);
    RunResult drives = RunOnImage(image, {"--drives"});
    EXPECT_EQ(drives.status, 0) << drives.error;
    std::string says = vhd == Vhd::Dynamic
                           ? "   a dynamic VHD"
                           : "   a differencing VHD, its parent " + image.parentPath();
    EXPECT_NE(drives.output.find(says), std::string::npos) << drives.output;
    RunResult run = RunOnImage(image, {"c:\\windows", "002"});
    EXPECT_EQ(run.status, 0) << run.error;
    EXPECT_TRUE(
        SameBytes(image.type("CONFIG.SYS"), MachineFor002(3000)["CFG/bootcfg.002"] + "\x1a"));
    EXPECT_TRUE(
        SameBytes(image.type("WINDOWS/WIN.INI"), MachineFor002(3000)["CFG/winini.002"] + "\x1a"));
    EXPECT_EQ(image.fsckProblems(), "");
    EXPECT_EQ(image.vhdProblems(), "");
  }
}
