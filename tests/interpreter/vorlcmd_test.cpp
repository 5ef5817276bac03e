// vorlcmd end to end, on temporary drive folders: what only a host shows (links, owners,
// permissions, leftovers, signals). The copy's own rules are tested on an in-memory drive.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>

#include "dos/fat_check.h"
#include "dos/fat_image_fixture.h"
#include "interpreter/messages.h"
#include "support/copy_pause.h"
#include "support/same_bytes.h"
#include "support/temporary_drive.h"

using interpreter::Message;
using interpreter::MessageText;

namespace {

const std::string kCopied = "        1 file(s) copied\r\n";
const std::string kNoneCopied = "        0 file(s) copied\r\n";

// Lists what a copy may have left anywhere below `root`. The folder .vorlcmd-placing has the
// prefix too, so it counts as a leftover even when empty.
std::vector<std::string> Leftovers(const std::string& root) {
  std::vector<std::string> names;
  for (auto& entry : std::filesystem::recursive_directory_iterator(root))
    if (entry.path().filename().string().rfind(".vorlcmd-", 0) == 0) names.push_back(entry.path());
  return names;
}

// Whether `process` holds a temporary file open: named, or unnamed (shown as deleted).
bool WritesATemporary(pid_t process) {
  std::string fds = "/proc/" + std::to_string(process) + "/fd";
  std::error_code error;
  // The links in this folder read as the paths of the open files. The error code takes the place
  // of an exception where the process has just ended or a descriptor has just closed; the target
  // is then empty and matches nothing.
  for (auto& entry : std::filesystem::directory_iterator(fds, error)) {
    std::string target = std::filesystem::read_symlink(entry.path(), error).string();
    if (target.find("(deleted)") != std::string::npos ||
        target.find("/.vorlcmd-") != std::string::npos)
      return true;
  }
  return false;
}

// Runs the built program in a process of its own, with one temporary folder as drive C: and
// another as D:.
class VorlcmdTest : public ::testing::Test {
 protected:
  // Starts the program in the drive's root, or in `folder` below it, which becomes the current
  // directory on C:. The line goes over as one argument behind /C, and D: is named through the
  // environment.
  RunResult Run(const std::string& line, const std::string& folder = "") {
    return RunProgramIn(folder.empty() ? drive.root() : drive.path(folder), drive.root(),
                        VORLCMD_PATH, {"/C", line}, {"VORLANE_DRIVE_D=" + other.root()});
  }
  TemporaryDrive drive;
  TemporaryDrive other;    // drive D:
  TemporaryDrive outside;  // no drive: nothing in it may change
};

}  // namespace

TEST_F(VorlcmdTest, CopiesWithTheCountLine) {
  drive.write("CFG/bootcfg.003", "FILES=30\r\n");
  drive.write("CONFIG.SYS", "old\r\n");
  // Started in CFG, so the bare source name is looked for there.
  RunResult run = Run("copy bootcfg.003 c:\\config.sys /a /v", "CFG");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, kCopied);
  EXPECT_EQ(run.error, "");
  // The /a behind the destination puts the Ctrl-Z at the end, on a host folder as on the memory
  // drive.
  EXPECT_EQ(drive.read("CONFIG.SYS"), "FILES=30\r\n\x1a");
  EXPECT_TRUE(Leftovers(drive.root()).empty());
}

TEST_F(VorlcmdTest, ExistingSpellingPermissionsAndOwnerAreKept) {
  drive.write("new.ini", "new");
  drive.write("win.ini", "old");
  chmod(drive.path("win.ini").c_str(), 0640);
  // Giving a file to another owner takes root, so that half of the test runs for root alone.
  bool root = geteuid() == 0;
  if (root) {
    ASSERT_EQ(chown(drive.path("win.ini").c_str(), 4321, 4322), 0);
  }
  // Typed in capitals against lower-case names on the host: the source must still be found, and
  // the destination must keep its spelling instead of gaining a second file WIN.INI beside it.
  EXPECT_EQ(Run("copy NEW.INI WIN.INI").status, 0);
  EXPECT_TRUE(SameFiles(
      drive.files(), std::map<std::string, std::string>{{"new.ini", "new"}, {"win.ini", "new"}}));
  struct stat info {};
  stat(drive.path("win.ini").c_str(), &info);
  // A copy puts a new file in the old one's place, so mode and owner stay as they were only if
  // they are carried over to it.
  EXPECT_EQ(info.st_mode & 0777, 0640u);
  if (root) {
    EXPECT_EQ(info.st_uid, 4321u);
    EXPECT_EQ(info.st_gid, 4322u);
  }
}

// A POSIX ACL as the host keeps it: the owner rw, user 1234 rw, the group r, mask rw, others r.
std::string AclLettingAnotherUserWrite() {
  // The value is a four-byte version followed by entries of eight bytes, all little-endian: with
  // five entries, 4 + 5 * 8 = 44 bytes.
  std::string value;
  auto add32 = [&](std::uint32_t n) {
    // Lowest byte first, whatever the byte order of the machine.
    for (int i = 0; i < 4; ++i) value += static_cast<char>((n >> (8 * i)) & 0xFF);
  };
  auto entry = [&](std::uint16_t tag, std::uint16_t permissions, std::uint32_t id) {
    // Tag and permissions are two 16-bit fields; joined with the tag in the low half they come out
    // in the right order. Tag 2 with permissions 6 gives 0x00060002, stored as 02 00 06 00.
    add32(tag | static_cast<std::uint32_t>(permissions) << 16);
    add32(id);
  };
  add32(2);  // the format's version
  // Entries for no particular user or group carry the id 0xFFFFFFFF. Linux takes the entries just
  // in this order, and wants a mask as soon as a user is named.
  entry(0x01, 6, 0xFFFFFFFF);
  entry(0x02, 6, 1234);
  entry(0x04, 4, 0xFFFFFFFF);
  entry(0x10, 6, 0xFFFFFFFF);
  entry(0x20, 4, 0xFFFFFFFF);
  return value;
}

// Gives nothing when the attribute is missing or can't be read, which includes a value longer than
// the buffer. The length comes from the call, so zero bytes inside an ACL are kept.
std::optional<std::string> Attribute(const std::string& path, const char* name) {
  char value[256];
  ssize_t size = getxattr(path.c_str(), name, value, sizeof value);
  if (size < 0) return std::nullopt;
  return std::string(value, static_cast<std::size_t>(size));
}

TEST_F(VorlcmdTest, ExtendedAttributesAndTheAclAreKept) {
  drive.write("NEW.INI", "new");
  drive.write("WIN.INI", "old");
  // Written before the folder gets its default ACL below, so this file carries none itself.
  drive.write("CFG/SYSTEM.INI", "old");
  std::string acl = AclLettingAnotherUserWrite();
  std::string win = drive.path("WIN.INI");
  // Setting the attributes doubles as the test whether this file system keeps them; without them
  // there is nothing to check.
  if (setxattr(win.c_str(), "user.origin", "dos", 3, 0) != 0 ||
      setxattr(win.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0)
    GTEST_SKIP() << "the temporary folder's file system keeps no extended attributes or ACLs";
  // A default ACL on the folder, which its old file lacks, reaches no replacement either.
  ASSERT_EQ(
      setxattr(drive.path("CFG").c_str(), "system.posix_acl_default", acl.data(), acl.size(), 0),
      0);
  EXPECT_EQ(Run("copy NEW.INI WIN.INI").status, 0);
  // A file newly made in CFG inherits the folder's default ACL, and so would a replacement unless
  // the copy takes it off again.
  EXPECT_EQ(Run("copy NEW.INI CFG\\SYSTEM.INI").status, 0);
  EXPECT_EQ(drive.read("WIN.INI"), "new");
  EXPECT_EQ(Attribute(win, "user.origin"), "dos");
  EXPECT_EQ(Attribute(win, "system.posix_acl_access"), acl);
  struct stat info {};
  stat(win.c_str(), &info);
  EXPECT_EQ(info.st_mode & 0777, 0664u);  // the ACL's mask stands in the group's bits
  EXPECT_EQ(drive.read("CFG/SYSTEM.INI"), "new");
  // Missing altogether, as on the old file, and not merely equal to its mode bits.
  EXPECT_EQ(Attribute(drive.path("CFG/SYSTEM.INI"), "system.posix_acl_access"), std::nullopt);
}

TEST_F(VorlcmdTest, ReadOnlyDestinationIsLeftAsItWas) {
  drive.write("NEW.SYS", "new");
  drive.write("CONFIG.SYS", "old");
  // There is no check for root here: the refusal is expected of root as well, whom the host itself
  // would let write.
  chmod(drive.path("CONFIG.SYS").c_str(), 0444);
  RunResult run = Run("copy new.sys config.sys /a /v");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.error, "Access denied - CONFIG.SYS\r\n");
  EXPECT_EQ(run.output, kNoneCopied);
  EXPECT_EQ(drive.read("CONFIG.SYS"), "old");
  drive.makeFolder("RO");
  // The same for a new file in a folder without write permission: refused, and nothing made in it.
  chmod(drive.path("RO").c_str(), 0555);
  RunResult folder = Run("copy new.sys ro\\x.sys");
  EXPECT_EQ(folder.error, "Access denied - RO\\X.SYS\r\n");
  EXPECT_FALSE(drive.exists("RO/X.SYS"));
  EXPECT_TRUE(Leftovers(drive.root()).empty());
}

// What the image drive says beside a refusal reaches the user once, after the DOS message.
TEST_F(VorlcmdTest, AnImageThatRefusesAWriteIsNamedInAHostLine) {
  FatImage image({"Fat16", 16, 0, 8 * 1024, false, 1});
  image.put("CONFIG.SYS", "old");
  // The image file itself is made read-only on the host, so a write to any file inside it must
  // fail.
  chmod(image.path().c_str(), 0444);
  drive.write("NEW.SYS", "new");
  RunResult run = RunProgramIn(drive.root(), drive.root(), VORLCMD_PATH,
                               {"/C", "copy new.sys d:\\config.sys > d:\\log.txt"},
                               {"VORLANE_DRIVE_D=" + image.driveValue()});
  EXPECT_EQ(run.status, 1);
  // The redirection into the image is tried before the copy and fails first, which is why the DOS
  // message speaks of file creation. The host's line ends in a bare newline, the DOS message in CR
  // LF.
  EXPECT_EQ(run.error, "vorlcmd: " + image.path() + " is read-only on the host\n" +
                           MessageText(Message::FileCreationError) + "\r\n");
  EXPECT_EQ(image.type("CONFIG.SYS"), "old");
}

// A copy into an image leaves, with its cleared intent record, a note of the run it is a copy
// of, by which the run's next copy trusts the walk this one made; outside a run, no note.
TEST_F(VorlcmdTest, ACopyIntoAnImageNotesTheRunItBelongsTo) {
  // Once with a run's name in the environment and once without; a fresh image each time keeps the
  // first note out of the second check.
  for (const std::string& run : {std::string("run-7"), std::string()}) {
    FatImage image({"Fat16", 16, 0, 8 * 1024, false, 1});
    drive.write("NEW.SYS", "new");
    std::vector<std::string> environment = {"VORLANE_DRIVE_D=" + image.driveValue()};
    if (!run.empty()) environment.push_back(std::string(dos::kRunVariable) + "=" + run);
    RunResult copy = RunProgramIn(drive.root(), drive.root(), VORLCMD_PATH,
                                  {"/C", "copy new.sys d:\\config.sys"}, environment);
    ASSERT_EQ(copy.status, 0) << copy.error;
    EXPECT_EQ(image.type("CONFIG.SYS"), "new");
    std::ifstream record(image.recordPath());
    std::string text((std::istreambuf_iterator<char>(record)), std::istreambuf_iterator<char>());
    // Both sides are truth values: the note must be there exactly when a run was named. Without a
    // name the text sought is "checked" with two spaces, which is what an empty name would leave.
    EXPECT_EQ(text.find("checked " + run + " ") != std::string::npos, !run.empty())
        << "run " << run << ": " << text;
  }
}

TEST_F(VorlcmdTest, AFileTheUserMayNotWriteIsReadOnly) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run vorlcmd as another user";
  // A folder anyone may write, holding root's CONFIG.SYS of mode 0644.
  chmod(drive.root().c_str(), 0777);
  drive.write("NEW.SYS", "new");
  drive.write("CONFIG.SYS", "old");
  chmod(drive.path("CONFIG.SYS").c_str(), 0644);
  // setpriv drops user, group and the extra groups before it starts vorlcmd, so root's rights
  // can't let the write through.
  RunResult run = RunProgramIn(drive.root(), drive.root(), "/usr/bin/setpriv",
                               {"--reuid=65534", "--regid=65534", "--clear-groups", VORLCMD_PATH,
                                "/C", "copy new.sys config.sys"});
  EXPECT_EQ(run.status, 1);
  // Since anyone may write in the folder, the host would allow the file to be replaced by a
  // rename; the refusal has to come from the permissions of the file itself.
  EXPECT_EQ(run.error, "Access denied - CONFIG.SYS\r\n");
  EXPECT_EQ(drive.read("CONFIG.SYS"), "old");
  struct stat info {};
  stat(drive.path("CONFIG.SYS").c_str(), &info);
  // Still root's: a file put in its place by the other user would show that user's id.
  EXPECT_EQ(info.st_uid, 0u);
  EXPECT_TRUE(Leftovers(drive.root()).empty());
}

// Links on the drives, as a source and as a destination: a link that stays inside the drive
// folders is followed; one that leaves them is a missing source and a refused destination.
TEST_F(VorlcmdTest, LinksAreFollowedOnlyInsideTheDrives) {
  outside.write("SECRET.TXT", "secret");
  outside.write("SUB/INNER.TXT", "inner");
  other.write("DFILE.TXT", "on d");
  std::string out = outside.root();
  // The relative links climb out of the drive's root and come down again by folder name, which
  // works where the temporary folders lie side by side.
  std::string outName = std::filesystem::path(out).filename();
  std::string otherName = std::filesystem::path(other.root()).filename();
  struct Link {
    std::string name, target;
  };
  // A link may be made before its target exists, so CFG and REAL.TXT can follow later. The set
  // covers absolute and relative targets, chains, linked folders and targets that don't exist.
  for (const Link& link : {
           Link{"OUT.LNK", out + "/SECRET.TXT"},
           Link{"DANGLE.LNK", out + "/NEW.TXT"},
           Link{"UP.LNK", "../" + outName + "/SECRET.TXT"},
           Link{"CHAINOUT.LNK", "OUT.LNK"},
           Link{"DIROUT", out + "/SUB"},
           Link{"TOD.LNK", other.root() + "/DFILE.TXT"},
           Link{"DIRD", other.root()},
           Link{"UPD.LNK", "../" + otherName + "/DFILE.TXT"},
           Link{"DIRUPD", "CFG/../../" + otherName},
           Link{"IN.LNK", "REAL.TXT"},
           Link{"INABS.LNK", drive.root() + "/CFG/../REAL.TXT"},
           Link{"CHAIN.LNK", "IN.LNK"},
           Link{"NEWIN.LNK", "CFG/NEWREAL.TXT"},
       })
    ASSERT_EQ(symlink(link.target.c_str(), drive.path(link.name).c_str()), 0) << link.name;
  // DIRUPD and INABS.LNK lead through CFG and back out by "..", so the folder has to exist for the
  // host to follow them.
  drive.makeFolder("CFG");
  drive.write("REAL.TXT", "real");
  drive.write("SRC.TXT", "src");
  // Compared at the end, which also shows a file newly made through DANGLE.LNK, where there was
  // none before.
  auto outsideBefore = outside.files();

  struct Case {
    std::string name;
    std::string readsAs;     // as a source; empty: File not found
    std::string replacedAt;  // as a destination, the file on C: or D: that changes; empty:
                             // Access denied
  };
  for (const Case& c : {
           Case{"OUT.LNK", "", ""},
           Case{"DANGLE.LNK", "", ""},
           Case{"UP.LNK", "", ""},
           Case{"CHAINOUT.LNK", "", ""},
           Case{"DIROUT\\INNER.TXT", "", ""},
           Case{"TOD.LNK", "on d", "D:DFILE.TXT"},
           Case{"DIRD\\DFILE.TXT", "on d", "D:DFILE.TXT"},
           Case{"UPD.LNK", "on d", "D:DFILE.TXT"},
           Case{"DIRUPD\\DFILE.TXT", "on d", "D:DFILE.TXT"},
           Case{"IN.LNK", "real", "C:REAL.TXT"},
           Case{"INABS.LNK", "real", "C:REAL.TXT"},
           Case{"CHAIN.LNK", "real", "C:REAL.TXT"},
           Case{"NEWIN.LNK", "", "C:CFG/NEWREAL.TXT"},
       }) {
    // The destination half of an earlier case left "src" in these files or made NEWREAL.TXT; each
    // case needs the first state again, and removing a file that isn't there does no harm.
    drive.write("REAL.TXT", "real");
    other.write("DFILE.TXT", "on d");
    std::filesystem::remove(drive.path("CFG/NEWREAL.TXT"));
    std::filesystem::remove(drive.path("COPY.TXT"));

    // The source half goes first: after the destination half the link would lead to "src".
    RunResult source = Run("copy " + c.name + " c:\\copy.txt");
    if (c.readsAs.empty()) {
      EXPECT_EQ(source.error, "File not found - " + c.name + "\r\n") << c.name;
      EXPECT_FALSE(drive.exists("COPY.TXT")) << c.name;
    } else {
      EXPECT_EQ(source.status, 0) << c.name << source.error;
      EXPECT_TRUE(SameBytes(drive.read("COPY.TXT"), c.readsAs)) << c.name;
    }

    RunResult destination = Run("copy src.txt " + c.name);
    if (c.replacedAt.empty()) {
      EXPECT_EQ(destination.error, "Access denied - " + c.name + "\r\n") << c.name;
    } else {
      EXPECT_EQ(destination.status, 0) << c.name << destination.error;
      // The letter before the colon picks the folder and the rest is the path in it: "D:DFILE.TXT"
      // is DFILE.TXT in `other`. For NEWIN.LNK the file behind the link is made by the copy.
      const TemporaryDrive& on = c.replacedAt[0] == 'C' ? drive : other;
      EXPECT_EQ(on.read(c.replacedAt.substr(2)), "src") << c.name;
      // The file behind the link changes and the link stays a link. For "DIRD\DFILE.TXT" the first
      // part is looked at; a name without a backslash is taken whole.
      EXPECT_TRUE(std::filesystem::is_symlink(drive.path(c.name.substr(0, c.name.find('\\')))))
          << c.name;
    }
  }
  EXPECT_TRUE(SameFiles(outside.files(), outsideBefore));
  EXPECT_TRUE(Leftovers(drive.root()).empty());
}

TEST_F(VorlcmdTest, LinkLoopsAreMissingFilesOrPaths) {
  // One link that leads to itself and two that lead to each other.
  for (auto [name, target] : {std::pair{"SELF.LNK", "SELF.LNK"}, std::pair{"PING.LNK", "PONG.LNK"},
                              std::pair{"PONG.LNK", "PING.LNK"}})
    ASSERT_EQ(symlink(target, drive.path(name).c_str()), 0);
  drive.write("SRC.TXT", "src");
  struct Case {
    std::string line;
    std::string error;
  };
  // The loop is met as the source, as the destination and as a folder in the middle of a path; all
  // three give the same message.
  for (const Case& c : {
           Case{"copy self.lnk c:\\copy.txt", "Path not found\r\n"},
           Case{"copy ping.lnk c:\\copy.txt", "Path not found\r\n"},
           Case{"copy src.txt self.lnk", "Path not found\r\n"},
           Case{"copy src.txt pong.lnk", "Path not found\r\n"},
           Case{"copy ping.lnk\\x.txt c:\\copy.txt", "Path not found\r\n"},
           Case{"copy src.txt self.lnk\\x.txt", "Path not found\r\n"},
       }) {
    RunResult run = Run(c.line);
    EXPECT_EQ(run.status, 1) << c.line;  // an ending, not a crash
    EXPECT_EQ(run.error, c.error) << c.line;
  }
  EXPECT_FALSE(drive.exists("COPY.TXT"));
  EXPECT_TRUE(Leftovers(drive.root()).empty());
}

TEST_F(VorlcmdTest, TemporariesOfEndedProcessesAreRemoved) {
  // Ended and reaped, so its id should belong to no process by the time of the copy.
  pid_t ended = fork();
  if (ended == 0) _exit(0);
  waitpid(ended, nullptr, 0);
  pid_t zombie = fork();  // ended, not yet reaped: it answers kill() but runs no more
  if (zombie == 0) _exit(0);
  // WNOWAIT reports the end but leaves the process unreaped, so it's surely a zombie when the copy
  // runs. The loop asks again until the id is filled in, as after an interrupted call.
  for (siginfo_t info{}; info.si_pid != zombie;)
    waitid(P_PID, static_cast<id_t>(zombie), &info, WEXITED | WNOWAIT);
  // Where a copy killed between naming its temporary and renaming it leaves it.
  std::string gone = ".vorlcmd-placing/.vorlcmd-" + std::to_string(ended) + "-abcdef";
  std::string unreaped = ".vorlcmd-placing/.vorlcmd-" + std::to_string(zombie) + "-abcdef";
  drive.write("CFG/" + unreaped, "partial");
  std::string live = ".vorlcmd-placing/.vorlcmd-" + std::to_string(getpid()) + "-abcdef";
  drive.write("CFG/" + gone, "partial");
  drive.write("CFG/" + live, "in progress");
  drive.write(gone, "elsewhere");
  // Process ids run to seven digits where the host allows that many processes.
  pid_t large = 1000000;
  while (kill(large, 0) == 0 || errno != ESRCH) ++large;
  std::string largeGone = ".vorlcmd-placing/.vorlcmd-" + std::to_string(large) + "-abcdef";
  drive.write("CFG/" + largeGone, "partial");
  drive.write("NEW.SYS", "new");
  EXPECT_EQ(Run("copy new.sys c:\\cfg\\config.sys").status, 0);
  EXPECT_FALSE(drive.exists("CFG/" + gone));
  EXPECT_FALSE(drive.exists("CFG/" + unreaped));
  EXPECT_FALSE(drive.exists("CFG/" + largeGone));
  // Reaped after the copy, since the case is about a process that still answers kill().
  waitpid(zombie, nullptr, 0);
  EXPECT_TRUE(drive.exists("CFG/" + live));  // its process still runs
  EXPECT_TRUE(drive.exists(gone));           // not in the folder written to
}

// A process that vorlcmd may not signal (kill() answers EPERM) is alive: its temporary stays.
TEST_F(VorlcmdTest, ATemporaryOfAProcessItMayNotSignalStays) {
  std::string held = "CFG/.vorlcmd-placing/.vorlcmd-1-abcdef";  // the first process: not ours
  drive.write(held, "in progress");
  drive.write("NEW.SYS", "new");
  std::vector<std::string> command = {VORLCMD_PATH, "/C", "copy new.sys c:\\cfg\\config.sys"};
  if (getuid() == 0) {  // root may signal every process: run it as nobody
    // Opens all that is there to the other user, the placing folder included, so a lack of
    // permission can't be what keeps the temporary.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(drive.root()))
      chmod(entry.path().c_str(), entry.is_directory() ? 0777 : 0666);
    chmod(drive.root().c_str(), 0777);
    // Both insertions go to the front, the later one ahead: setpriv, its options, "--", then
    // vorlcmd with its arguments.
    command.insert(command.begin(), {"--reuid=65534", "--regid=65534", "--clear-groups", "--"});
    command.insert(command.begin(), "/usr/bin/setpriv");
  }
  RunResult run = RunProgramIn(drive.root(), drive.root(), command.front(),
                               std::vector<std::string>(command.begin() + 1, command.end()));
  ASSERT_EQ(run.status, 0) << run.error;
  EXPECT_EQ(drive.read("CFG/CONFIG.SYS"), "new");
  EXPECT_TRUE(drive.exists(held));
}

// vorlcmd started through the shell with one of its limits lowered first.
RunResult RunLimited(const TemporaryDrive& drive, const std::string& limit,
                     const std::string& line) {
  // The word after the script becomes $0 and the rest "$@", so the line reaches vorlcmd as one
  // argument without the shell parsing it. exec puts vorlcmd in the shell's place, under the
  // lowered limit and with its own exit status.
  return RunProgramIn(
      drive.root(), drive.root(), "/bin/sh",
      {"-c", "ulimit " + limit + " && exec \"$0\" \"$@\"", VORLCMD_PATH, "/C", line});
}

TEST_F(VorlcmdTest, AFileSizeLimitIsAFullDisk) {
  drive.write("BIG.BIN", std::string(300000, 'x'));
  drive.write("CONFIG.SYS", "old");
  for (std::string line : {"copy big.bin config.sys", "copy big.bin config.sys /a /v"}) {
    // Shells count this limit in units of 512 or 1024 bytes, so it's 51200 or 102400 bytes: in
    // both cases less than the 300000 of the source.
    RunResult run = RunLimited(drive, "-f 100", line);
    EXPECT_EQ(run.status, 1) << line;  // not ended by SIGXFSZ
    EXPECT_EQ(run.error, MessageText(Message::InsufficientDiskSpace) + "\r\n") << line;
    EXPECT_EQ(run.output, kNoneCopied) << line;
    EXPECT_EQ(drive.read("CONFIG.SYS"), "old") << line;
    EXPECT_TRUE(Leftovers(drive.root()).empty()) << line;
  }
}

TEST_F(VorlcmdTest, NoFreeDescriptorIsTooManyOpenFilesWhateverTheCount) {
  const std::string source(300000, 's');
  drive.write("SRC.BIN", source);
  bool refused = false, copied = false, toolStarved = false;
  // From 3, where the standard descriptors use up the limit, to 24, so that the shortage strikes
  // at different points of the copy and of the redirection.
  for (int limit = 3; limit <= 24; ++limit) {
    for (std::string line : {"copy src.bin dst.bin /v", "copy src.bin dst.bin >out.txt"}) {
      drive.write("DST.BIN", "old");
      RunResult run = RunLimited(drive, "-n " + std::to_string(limit), line);
      std::string at = line + " with " + std::to_string(limit) + " descriptors";
      // A dynamically linked build (the sanitizers') may not get as far as its own code, and
      // the sanitizers' own look at memory needs a descriptor too.
      if ((run.status == 127 && run.error.find("shared libraries") != std::string::npos) ||
          run.error.find("<memory cannot be printed>") != std::string::npos) {
        // Such a run says nothing about the copy and is left out, but it's remembered for the
        // check after the loops.
        toolStarved = true;
        continue;
      }
      EXPECT_TRUE(Leftovers(drive.root()).empty()) << at;
      // There are two permitted endings: the whole copy with status 0, or a refusal that leaves
      // the old destination. The loop doesn't fix at which limit one gives way to the other.
      if (run.status == 0) {
        copied = true;
        EXPECT_EQ(drive.read("DST.BIN"), source) << at;
        continue;
      }
      refused = true;
      EXPECT_EQ(run.status, 1) << at;
      EXPECT_EQ(run.error,
                "vorlcmd: no free file descriptor: the limit of open files is reached (see "
                "ulimit -n)\n" +
                    MessageText(Message::TooManyOpenFiles) + "\r\n")
          << at;
      EXPECT_EQ(drive.read("DST.BIN"), "old") << at;
    }
  }
  EXPECT_TRUE(copied);
  // The lowest limits must have led to a refusal, unless those runs were the ones left out above.
  EXPECT_TRUE(refused || toolStarved);
}

TEST_F(VorlcmdTest, DevicesNeverBecomeFiles) {
  drive.write("A.TXT", "a");
  // The results of these lines are dropped; what counts is which files exist afterwards.
  for (std::string line : {"copy a.txt nul", "copy a.txt nul.txt", "copy nul empty.txt",
                           "copy a.txt con", "copy a.txt com1:", "copy lpt1 b.txt",
                           "copy a.txt b.txt >nul.txt", "copy a.txt b.txt >prn"})
    Run(line);
  std::map<std::string, std::string> files = drive.files();
  // B.TXT comes from the copy whose output goes to nul.txt, and EMPTY.TXT from reading NUL. No
  // file bears a device's name.
  EXPECT_EQ(files, (std::map<std::string, std::string>{
                       {"A.TXT", "a"}, {"B.TXT", "a"}, {"EMPTY.TXT", ""}}));
  RunResult refused = Run("copy a.txt aux");
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.error, MessageText(Message::DeviceRefused, "AUX") + "\r\n");
}

TEST_F(VorlcmdTest, ARedirectionThatCannotBeMadeCopiesNothing) {
  drive.write("A.TXT", "a");
  drive.makeFolder("CFG");
  // The redirection names a folder, so it can't be opened, and this is found out before B.TXT is
  // begun.
  RunResult run = Run("copy a.txt b.txt >c:\\cfg");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.error, "File creation error\r\n");
  EXPECT_FALSE(drive.exists("B.TXT"));
  EXPECT_EQ(Run("copy a.txt c.txt >log.txt").output, "");
  EXPECT_EQ(drive.read("LOG.TXT"), kCopied);
}

TEST_F(VorlcmdTest, AClosedOutputDoesNotEndTheCopy) {
  drive.write("A.TXT", "a");
  // Writing to a pipe without a reader raises SIGPIPE, which ends a process by default.
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  close(pipeEnds[0]);  // nobody reads the output
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The pipe becomes the child's standard output.
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
  posix_spawn_file_actions_addchdir_np(&actions, drive.root().c_str());
  std::string variable = "VORLANE_DRIVE_C=" + drive.root();
  // This is the child's whole environment: the drive and nothing taken over from the test.
  char* envp[] = {variable.data(), nullptr};
  char* argv[] = {const_cast<char*>(VORLCMD_PATH), const_cast<char*>("/C"),
                  const_cast<char*>("copy a.txt b.txt"), nullptr};
  pid_t child;
  ASSERT_EQ(posix_spawn(&child, VORLCMD_PATH, &actions, nullptr, argv, envp), 0);
  posix_spawn_file_actions_destroy(&actions);
  close(pipeEnds[1]);
  int status = 0;
  waitpid(child, &status, 0);
  // A normal exit with status 0 is asked for: the file was copied, though the count line reached
  // nobody.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(drive.read("B.TXT"), "a");
}

// A signal during a copy (held with its temporary whole, before it replaces the destination):
// the old destination stays whole and no temporary is left.
TEST_F(VorlcmdTest, ASignalDuringTheCopyLeavesTheOldFileAndNoTemporary) {
  drive.write("BIG.BIN", std::string(256 * 1024, 'b'));  // more than one block
  CopyPause pause;
  // Starts a copy and returns once it is held with its temporary open, so the signals below strike
  // at a known point and not by luck of timing.
  auto startCopy = [&] {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, drive.root().c_str());
    // Both strings must outlive the spawn call, as envp points into them.
    std::string variable = "VORLANE_DRIVE_C=" + drive.root(), paused = pause.environmentEntry();
    char* envp[] = {variable.data(), paused.data(), nullptr};
    char* argv[] = {const_cast<char*>(VORLCMD_PATH), const_cast<char*>("/C"),
                    const_cast<char*>("copy big.bin dest.bin"), nullptr};
    pid_t child = -1;
    posix_spawn(&child, VORLCMD_PATH, &actions, nullptr, argv, envp);
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_TRUE(pause.next(child));
    EXPECT_TRUE(WritesATemporary(child));  // the copy is under way
    return child;
  };
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    drive.write("DEST.BIN", "old");
    pid_t child = startCopy();
    // Sent while the copy is still held and before the release, so it's there when the copy goes
    // on.
    kill(child, signal);
    pause.release();
    int status = 0;
    waitpid(child, &status, 0);
    // After clearing up, the process must still end by the signal itself, so that whoever started
    // it sees an interruption and not an ordinary exit.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << signal << ": " << status;
    EXPECT_EQ(drive.read("DEST.BIN"), "old") << signal;
    EXPECT_TRUE(Leftovers(drive.root()).empty()) << signal;
  }
  // A kill can't be caught: an unnamed temporary goes with the process. One killed between
  // naming it and renaming it stays until the next copy into that folder, which finds it
  // without reading the folder.
  pid_t killed = startCopy();
  kill(killed, SIGKILL);
  // Reaping the killed process frees its id, so the temporary named after it below belongs to
  // nobody.
  waitpid(killed, nullptr, 0);
  EXPECT_EQ(drive.read("DEST.BIN"), "old");
  EXPECT_TRUE(Leftovers(drive.root()).empty());
  // Written by hand, in place of what a kill in the short time between naming and renaming would
  // leave.
  drive.write(".vorlcmd-placing/.vorlcmd-" + std::to_string(killed) + "-aaaaaa", "left");
  // Named after the test's own process, which is alive, so the copy must spare it.
  drive.write(".vorlcmd-placing/.vorlcmd-" + std::to_string(getpid()) + "-bbbbbb", "alive");
  drive.write("SMALL.TXT", "small");
  EXPECT_EQ(Run("copy small.txt dest.bin").status, 0);
  EXPECT_EQ(drive.read("DEST.BIN"), "small");
  std::string alive = ".vorlcmd-placing/.vorlcmd-" + std::to_string(getpid()) + "-bbbbbb";
  std::vector<std::string> left = Leftovers(drive.root());
  // A directory is listed in no fixed order.
  std::sort(left.begin(), left.end());
  // The killed process's temporary is gone; the live one remains, and with it the placing folder,
  // which isn't empty.
  EXPECT_EQ(left, (std::vector<std::string>{drive.path(".vorlcmd-placing"), drive.path(alive)}));
  std::filesystem::remove(drive.path(alive));
  EXPECT_EQ(Run("copy small.txt dest.bin").status, 0);
  EXPECT_TRUE(Leftovers(drive.root()).empty());  // the placing folder goes once empty
}

TEST_F(VorlcmdTest, WithoutTheCSwitchItSaysHowToCallIt) {
  RunResult run = RunProgramIn(drive.root(), drive.root(), VORLCMD_PATH, {"copy", "a", "b"});
  // Status 2 sets a wrong call apart from a copy that failed, which gives 1.
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.error.find("usage"), std::string::npos);
}
