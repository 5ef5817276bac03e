// Drive letters from DOSBox configuration files, in the shapes that DOSBox's users write.

#include "dos/dosbox_config.h"

#include <gtest/gtest.h>

namespace {

// One configuration text with the drives and skipped entries that reading it must give, no more
// and no fewer.
struct Case {
  const char* name;
  std::string text;
  std::map<char, std::string> mounts;  // letter -> path
  std::vector<std::string> skipped;
};

std::string Autoexec(const std::string& lines) {
  return "[sdl]\nfullscreen=false\n\n[autoexec]\n" + lines;
}

}  // namespace

TEST(DosboxConfig, MountLinesGiveLettersToFoldersAndImages) {
  // Letters come out in upper case, and a relative path is joined to the start folder without
  // being tidied, so ../e gives /start/../e. In the CD-ROM case the last line takes away the C:
  // that the line before it gave, so the expected mounts are empty and C: appears among the
  // skipped. A mount without a path, or a word that only begins with "mount", gives neither a
  // drive nor a skipped entry.
  const std::vector<Case> cases = {
      {"plain", Autoexec("mount c /dos/c\n"), {{'C', "/dos/c"}}, {}},
      {"at sign, upper case, colon, quotes and home",
       Autoexec("@MOUNT C: \"~/My Games\" -freesize 1024\n"),
       {{'C', "/home/u/My Games"}},
       {}},
      {"home alone", Autoexec("mount d ~\n"), {{'D', "/home/u"}}, {}},
      {"relative to the folder DOSBox starts in",
       Autoexec("mount d drive_d\nmount e ../e\n"),
       {{'D', "/start/drive_d"}, {'E', "/start/../e"}},
       {}},
      {"comments and other sections",
       "[dosbox]\nmount x /not/here\n[AutoExec]\n# mount c /no\n"
       "   #mount d /no\nmount c /yes\n[serial]\nmount e /not/here\n",
       {{'C', "/yes"}},
       {}},
      {"CR LF line ends", "[autoexec]\r\nmount c /dos/c\r\n", {{'C', "/dos/c"}}, {}},
      {"hard-disk image",
       Autoexec("imgmount c hdd.img -size 512,63,16,142 -t hdd\n"),
       {{'C', "/start/hdd.img"}},
       {}},
      {"options before the letter", Autoexec("mount -t dir c /dos/c\n"), {{'C', "/dos/c"}}, {}},
      {"later lines win, -u unmounts",
       Autoexec("mount c /first\nmount c /second\nmount d /d\nmount -u d\n"),
       {{'C', "/second"}},
       {}},
      {"CD-ROM, ISO, floppy and overlay give no drive",
       Autoexec("mount d /media/cdrom -t cdrom -label GAME\nimgmount e game.iso\n"
                "imgmount f \"disc 1.cue\" -t iso\nimgmount a disk.img -t floppy\n"
                "mount b /floppy -t floppy\nmount c /dos/c\nmount c /save -t overlay\n"),
       {},
       {"D: CD-ROM /media/cdrom", "E: CD-ROM image /start/game.iso",
        "F: CD-ROM image /start/disc 1.cue", "A: floppy image /start/disk.img", "B: floppy /floppy",
        "C: overlay /save"}},
      {"a drive number is no letter",
       Autoexec("imgmount 2 hdd.img -size 512,63,16,142 -fs none\n"),
       {},
       {"2 (not a drive letter) /start/hdd.img"}},
      {"not mount lines", Autoexec("mount\nmount c\nc:\nmounted c /x\nrem mount c /x\n"), {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // New for each case, as reading adds to the drives already there.
    dos::DosboxDrives drives;
    dos::ReadDosboxConfig(c.text, "dosbox.conf", "/start", "/home/u", drives);
    std::map<char, std::string> mounts;
    // Only the paths are compared here; the file and line have a test of their own.
    for (const auto& [letter, mount] : drives.mounts) mounts[letter] = mount.path;
    EXPECT_EQ(mounts, c.mounts);
    std::vector<std::string> skipped;
    for (const dos::DosboxSkipped& skip : drives.skipped) skipped.push_back(skip.what);
    // The order counts too: entries are expected in the order of their lines.
    EXPECT_EQ(skipped, c.skipped);
  }
}

// Without the folder DOSBox starts in, a relative path names no known folder: no drive, and
// the letter is remembered so that a run needing it can say which variable to set.
TEST(DosboxConfig, ARelativePathGivesNoDriveWhileTheStartFolderIsUnknown) {
  struct UnknownCase {
    const char* name;
    std::string text;
    std::map<char, std::string> mounts;
    std::map<char, std::string> unplaced;  // letter -> the path as the line gives it
  };
  // A letter is expected in one map at most. The last line for it decides: a relative path moves
  // it from mounts to unplaced, and a later absolute path or -u takes it out of unplaced again.
  const std::vector<UnknownCase> cases = {
      {"relative folder and image",
       Autoexec("mount c cdir\nimgmount d disk.img -t hdd\n"),
       {},
       {{'C', "cdir"}, {'D', "disk.img"}}},
      {"absolute and ~ as always",
       Autoexec("mount c /dos/c\nmount d ~/d\n"),
       {{'C', "/dos/c"}, {'D', "/home/u/d"}},
       {}},
      {"a relative line after an absolute one takes its letter away",
       Autoexec("mount c /dos/c\nmount c cdir\n"),
       {},
       {{'C', "cdir"}}},
      {"a later absolute line or -u settles it",
       Autoexec("mount c cdir\nmount c /dos/c\nmount d ddir\nmount -u d\n"),
       {{'C', "/dos/c"}},
       {}},
  };
  for (const UnknownCase& c : cases) {
    SCOPED_TRACE(c.name);
    dos::DosboxDrives drives;
    // The empty start folder is what stands for unknown.
    dos::ReadDosboxConfig(c.text, "dosbox.conf", "", "/home/u", drives);
    std::map<char, std::string> mounts, unplaced;
    for (const auto& [letter, mount] : drives.mounts) mounts[letter] = mount.path;
    for (const auto& [letter, mount] : drives.unplaced) unplaced[letter] = mount.path;
    EXPECT_EQ(mounts, c.mounts);
    EXPECT_EQ(unplaced, c.unplaced);
    // Each letter without a place must also have a skipped entry that begins with the letter and
    // path, such as "C: cdir", and names the variable to set. Other skipped entries are allowed.
    for (const auto& [letter, path] : c.unplaced) {
      bool told = false;
      for (const dos::DosboxSkipped& skip : drives.skipped)
        told |= skip.what.rfind(std::string(1, letter) + ": " + path, 0) == 0 &&
                skip.what.find("VORLANE_DOSBOX_DIR") != std::string::npos;
      EXPECT_TRUE(told) << letter;
    }
  }
}

TEST(DosboxConfig, EachMountKnowsItsFileAndLine) {
  dos::DosboxDrives drives;
  dos::ReadDosboxConfig("[autoexec]\nmount c /a\n", "first.conf", "/start", "/home/u", drives);
  dos::ReadDosboxConfig("[autoexec]\n\nmount d /cd -t cdrom\nmount c /b\n", "second.conf", "/start",
                        "/home/u", drives);
  // Checked first, as the [] below would add an empty C: if it were missing.
  ASSERT_EQ(drives.mounts.count('C'), 1u);
  EXPECT_EQ(drives.mounts['C'].path, "/b");  // the later file wins
  EXPECT_EQ(drives.mounts['C'].place.file, "second.conf");
  EXPECT_EQ(drives.mounts['C'].place.line, 4);
  // Stops the test here if the list is empty, before its first element is used.
  ASSERT_EQ(drives.skipped.size(), 1u);
  EXPECT_EQ(drives.skipped[0].place.line, 3);
}

TEST(DosboxConfig, AnAutoexecLineLongerThanDosboxRunsRefusesTheFile) {
  // Exactly as long as a line may be; the cases are built around this length.
  const std::string longest(dos::kLongestDosboxLine, 'x');
  struct Case {
    const char* name;
    std::string text;
    bool taken;
  };
  // "rem " is four bytes, so with substr(4) the line has exactly the longest length and with
  // substr(3) one byte more. The third case passes the limit by its "y" and shows that a last line
  // without a line end is measured too. Long lines in other sections and long comments are taken.
  const std::vector<Case> cases = {
      {"the longest line DOSBox runs", Autoexec("mount c /a\nrem " + longest.substr(4) + "\n"),
       true},
      {"one byte more", Autoexec("mount c /a\nrem " + longest.substr(3) + "\n"), false},
      {"without a line end", Autoexec("mount c /a\n" + longest + "y"), false},
      {"outside [autoexec], where DOSBox takes any length",
       "[sdl]\nx=" + longest + longest + "\n" + Autoexec("mount c /a\n"), true},
      {"a comment", Autoexec("mount c /a\n#" + longest + "\n"), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dos::DosboxDrives drives;
    // Stands for a drive from a file read before, to show that a refusal leaves it alone.
    drives.mounts['D'] = {"/earlier", {"earlier.conf", 1}};
    std::string why;
    EXPECT_EQ(dos::ReadDosboxConfig(c.text, "dosbox.conf", "/start", "/home/u", drives, &why),
              c.taken);
    // In the refused texts the mount of C: comes before the long line, so it must be dropped
    // although it was fine by itself.
    EXPECT_EQ(drives.mounts.count('C'), c.taken ? 1u : 0u);  // a refused file gives nothing
    EXPECT_EQ(drives.mounts.count('D'), 1u);                 // and takes nothing away
    if (!c.taken) {
      EXPECT_NE(why.find("line 6 is longer than the 4096 bytes"), std::string::npos) << why;
    }
  }
}
