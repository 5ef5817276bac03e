/*
 * Takes holds on the drives a run is to change and tells, as a DecidedEnding, whether the run may
 * go on; an empty one means yes. HoldDrivesOf turns names into drives, Hold retries each until a
 * deadline, and KeepOthersOffImage then checks who has a drive's image file open or locked.
 * LookAtImagesBeforeTheyOpen and, after it, WarnOfImagesInUse fill `imageUsersAtStart`, which can
 * spare that check a fresh look. `imageLookedAt` keeps the stamps of images found without a
 * foreign writer, for ImagesLookedAt to list.
 */
#include "platform/drive_lock.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "dos/dosbox_config.h"
#include "dos/drive_variable.h"
#include "dos/drives.h"
#include "dos/image_file.h"
#include "platform/ending.h"
#include "platform/run_context.h"
#include "process/file_users.h"

namespace platform {

using process::FileUser;
using process::UsersOfFile;

namespace {

// One deadline covers both the wait for the hold and the wait for the image. The host lines say "5
// seconds" in words, so they must change with it.
constexpr auto kLongestWait = std::chrono::seconds(5);
constexpr auto kRetryEvery = std::chrono::milliseconds(50);
using Clock = std::chrono::steady_clock;

struct DriveToHold {
  std::string drive;  // "C:", or "" for the current drive without a letter
  std::string key;    // the folder or image file it is kept in: one hold for each
  // Not owned: it comes from resolving the name and must stay valid while the holds are taken.
  const dos::Drive* holder;
};

std::string Named(const std::string& drive) {
  return drive.empty() ? std::string("the current drive") : "drive " + drive;
}

std::string Shown(const std::string& drive) {
  return drive.empty() ? std::string("the current drive") : drive;
}

// Adds no host line itself; callers say why before they return it.
DecidedEnding Busy() {
  return DecidedEnding::WithStatus(kExitDriveBusy);
}

DecidedEnding GiveUp(RunContext& context, const std::string& drive) {
  AddHostLine(context, Named(drive) +
                           " is in use by another run that changes files; gave up after 5 seconds");
  return Busy();
}

std::string WriterLine(const std::string& drive, const dos::ImageFileName& image,
                       const FileUser& user) {
  return Shown(drive) + " (" + image.path + ") is open for writing in process " +
         std::to_string(user.pid) + " (" + user.name + "): stop it first";
}

std::string ForeignLockLine(const std::string& drive, const dos::ImageFileName& image, int pid,
                            const std::string& program) {
  return Shown(drive) + " (" + image.path + ") is locked by process " + std::to_string(pid) + " (" +
         program + "), which is not a run of vorlset";
}

// Decides only whether a process still ending at the deadline is named. Which processes count as
// ours for locks and writers is told elsewhere, by RunsOneOfOurs and `oneOfOurs`.
bool OurName(const std::string& name) {
  return name == "vorlset" || name == "vorlcmd";
}

// A lock of the kind asked for (flock or fcntl) on the image that a process not ours holds:
// its pid, 0 when there is none or its holder can't be told.
int ForeignLocker(const dos::ImageFileName& image, bool flock) {
  const int self = static_cast<int>(getpid());
  for (const process::FileLock& lock : process::LocksOnFile(image.device, image.inode))
    if (lock.flock == flock && lock.pid > 0 && lock.pid != self &&
        !process::ProgramOf(lock.pid).empty() && !process::RunsOneOfOurs(lock.pid))
      return lock.pid;
  return 0;
}

// `stampBefore` must be taken before `users` is listed: a write during the look then leaves the
// image with another stamp than the one noted. A foreign writer counts here even while it is
// ending, and without a stamp any earlier note is dropped.
void NoteLook(RunContext& context, const std::string& key, const std::string& stampBefore,
              const std::vector<FileUser>& users) {
  bool nobody = std::none_of(users.begin(), users.end(),
                             [](const FileUser& user) { return user.writing && !user.oneOfOurs; });
  if (nobody && !stampBefore.empty())
    context.imageLookedAt[key] = stampBefore;
  else
    context.imageLookedAt.erase(key);
}

// Nobody else writes the image, and no copy of another run holds its lock. A process of ours
// honours the holds and is never taken for a foreign writer; one that is ending is looked at
// again until it has gone.
DecidedEnding KeepOthersOffImage(RunContext& context, const DriveToHold& drive, bool waited,
                                 Clock::time_point giveUp, CallSite where) {
  // Hold calls this only for a drive that has an image file, so the optional is never empty here.
  dos::ImageFileName image = *drive.holder->imageFile();
  const auto& usersAtStart = context.imageUsersAtStart;
  auto atStart = usersAtStart.find(drive.key);
  // If the hold had to be waited for, another holder had the drive after the look at the start, so
  // that look no longer counts.
  bool cached = !waited && atStart != usersAtStart.end();
  for (;;) {
    bool locked = drive.holder->lockedByAnother();
    std::string stampBefore = cached ? "" : dos::HostStampOf(image.path);
    std::vector<FileUser> users = cached ? atStart->second : UsersOfFile(image.device, image.inode);
    if (!cached) NoteLook(context, drive.key, stampBefore, users);
    std::vector<const FileUser*> writers, ending;
    // Foreign writers are split: a running one refuses the run, an ending one is waited for.
    // Readers and our own processes are passed over.
    for (const FileUser& user : users)
      if (user.writing && !user.oneOfOurs) (user.ending ? ending : writers).push_back(&user);
    // What was seen at the start is out of date: nobody is refused on it.
    if (cached && (!writers.empty() || !ending.empty() || locked)) {
      // Looks again at once, without a sleep. It is never set back to true, so this happens at
      // most once.
      cached = false;
      continue;
    }
    // Every writer is named before the run is refused, so that all can be stopped in one go.
    for (const FileUser* writer : writers)
      AddHostLine(context, WriterLine(drive.drive, image, *writer));
    if (!writers.empty()) return Busy();
    if (!locked && ending.empty()) return {};
    const FileUser* locker = nullptr;
    bool ourCopy = false;
    for (const FileUser& user : users) {
      if (!user.locking) continue;
      // An ending process counts like a copy of ours: its lock is expected to go soon, so it is
      // waited for and not reported as foreign.
      if (user.oneOfOurs || user.ending)
        ourCopy = true;
      else
        locker = &user;
    }
    // The lock table is asked only when no listed user accounts for the lock. False means fcntl
    // locks here; Hold asks for flock ones.
    int foreign = locked && !locker ? ForeignLocker(image, false) : 0;
    // A copy of another run is waited for; another program's lock is no short one.
    if (locker || foreign || (locked && !ourCopy && Clock::now() >= giveUp)) {
      AddHostLine(context, locker ? ForeignLockLine(drive.drive, image, locker->pid, locker->name) +
                                        ": stop it first"
                           : foreign ? ForeignLockLine(drive.drive, image, foreign,
                                                       process::ProgramOf(foreign)) +
                                           ": stop it first"
                                     : Shown(drive.drive) + " (" + image.path +
                                           ") is locked by another program: stop it first");
      return DecidedEnding::WithFailure(kPermissionDenied, where);
    }
    // Reached with a copy of ours still holding the lock or a writer still ending; only the ending
    // writers with a foreign name get a line of their own.
    if (Clock::now() >= giveUp) {
      for (const FileUser* user : ending)
        if (!OurName(user->name)) AddHostLine(context, WriterLine(drive.drive, image, *user));
      return GiveUp(context, drive.drive);
    }
    std::this_thread::sleep_for(kRetryEvery);
  }
}

DecidedEnding Hold(RunContext& context, const DriveToHold& drive, CallSite where) {
  auto giveUp = Clock::now() + kLongestWait;
  bool waited = false;
  // `waited` turns true after the first try that fails, so a hold got at once may still use the
  // look from the start.
  for (;; waited = true) {
    dos::Hold hold = drive.holder->holdForThisRun();
    if (hold.state == dos::Hold::State::Held) break;
    // A refusal by the host is final and isn't retried; only a drive held by another is waited
    // for.
    if (hold.state == dos::Hold::State::Failed) {
      AddHostLine(context, Named(drive.drive) + " can't be held for this run: " + hold.why);
      return DecidedEnding::WithFailure(kPathFileAccessError, where);
    }
    // Checked after a try, so there is always at least one, and one more after the last sleep.
    if (Clock::now() >= giveUp) {
      // The hold is a flock: one that another program took is named, with the wait all the same.
      if (std::optional<dos::ImageFileName> image = drive.holder->imageFile())
        if (int pid = ForeignLocker(*image, true)) {
          AddHostLine(context, ForeignLockLine(drive.drive, *image, pid, process::ProgramOf(pid)) +
                                   "; gave up after 5 seconds");
          return Busy();
        }
      return GiveUp(context, drive.drive);
    }
    std::this_thread::sleep_for(kRetryEvery);
  }
  // A drive kept in a folder has no image to check: the hold is enough.
  if (!drive.holder->imageFile()) return {};
  return KeepOthersOffImage(context, drive, waited, giveUp, where);
}

// The letter of the drive whose root is `root`, or "" when no letter names it.
std::string LetterOf(RunContext& context, const std::string& root) {
  // The first letter wins: if C: and E: have the same root, the result is "C:".
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    std::string drive = std::string(1, letter) + ":";
    dos::ResolvedName named = context.drives.resolve(drive + "\\");
    if (named.error == dos::FileError::None && named.identity.key == root) return drive;
  }
  return "";
}

// Device and inode name the file itself, so two paths to one image give one key, such as
// "file:2049:77".
std::string ImageKey(std::uint64_t device, std::uint64_t inode) {
  return "file:" + std::to_string(device) + ":" + std::to_string(inode);
}

// For an image this must give the same text as ImageKey in LookAtImagesBeforeTheyOpen, since
// `imageUsersAtStart` is searched by it.
std::string HoldKey(const dos::ResolvedName& root) {
  if (auto image = root.drive->imageFile()) return ImageKey(image->device, image->inode);
  return root.identity.key;
}

}  // namespace

DecidedEnding HoldDrivesOf(RunContext& context, std::initializer_list<std::string_view> dosNames,
                           CallSite where) {
  return HoldDrivesOf(context, std::vector<std::string>(dosNames.begin(), dosNames.end()), where);
}

DecidedEnding HoldDrivesOf(RunContext& context, const std::vector<std::string>& dosNames,
                           CallSite where) {
  std::vector<DriveToHold> drives;
  for (std::string_view name : dosNames) {
    // "c:\a.dat" gives "C:" after the next line; "a.dat" gives "", the current drive.
    std::string drive = name.size() >= 2 && name[1] == ':' ? std::string(name.substr(0, 2)) : "";
    if (!drive.empty()) drive[0] = dos::UpperCaseName(drive)[0];
    dos::ResolvedName root = context.drives.resolve(drive + "\\");
    if (root.error != dos::FileError::None || !root.drive) continue;
    // An empty name would sort before "A:". With its letter, the current drive takes the same
    // place in the order as in a run that names it.
    if (drive.empty()) drive = LetterOf(context, root.identity.key);
    drives.push_back({drive, HoldKey(root), root.drive});
  }
  std::sort(drives.begin(), drives.end(),
            [](const DriveToHold& a, const DriveToHold& b) { return a.drive < b.drive; });
  std::vector<std::string> held;
  for (const DriveToHold& drive : drives) {
    // Compares keys, not letters: C: and D: on one image file are held once, under C:.
    if (std::find(held.begin(), held.end(), drive.key) != held.end()) continue;
    // Holds already taken are not given back here when a later drive fails.
    if (DecidedEnding ending = Hold(context, drive, where); !ending.none()) return ending;
    held.push_back(drive.key);
  }
  return {};
}

std::string ImagesLookedAt(const RunContext& context) {
  std::string stamps;
  for (const auto& [key, stamp] : context.imageLookedAt)
    stamps += (stamps.empty() ? "" : " ") + stamp;
  return stamps;
}

void LookAtImagesBeforeTheyOpen(RunContext& context) {
  std::map<char, std::string> places = dos::DrivePlaces();
  dos::AddDosboxDrives(places);
  for (const auto& [letter, place] : places) {
    std::string path = place;
    struct stat info {};
    // The whole name is tried first, so a file whose own name ends in ":2" is taken as it stands.
    if (stat(path.c_str(), &info) != 0) {  // maybe a partition's name, "disk.img:2"
      path = dos::SplitImageName(place).path;
      if (path == place || stat(path.c_str(), &info) != 0) continue;
    }
    if (!S_ISREG(info.st_mode)) continue;
    std::string stampBefore = dos::HostStampOf(info);  // before the lease, as a look's is
    const auto device = static_cast<std::uint64_t>(info.st_dev);
    const auto inode = static_cast<std::uint64_t>(info.st_ino);
    // Refused: looked at once the drive is open.
    if (stampBefore.empty() || !process::OpenNowhere(path, device, inode)) continue;
    std::string key = ImageKey(device, inode);
    // The empty list is itself the finding: the key's presence makes WarnOfImagesInUse skip this
    // image and lets KeepOthersOffImage start from "no users".
    context.imageUsersAtStart[key] = {};
    NoteLook(context, key, stampBefore, {});
  }
}

void WarnOfImagesInUse(RunContext& context) {
  std::vector<std::string> seen;
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    std::string drive = std::string(1, letter) + ":";
    dos::ResolvedName root = context.drives.resolve(drive + "\\");
    if (!root.drive) continue;
    std::optional<dos::ImageFileName> image = root.drive->imageFile();
    // An image under several letters is looked at once and reported under the first of them.
    if (!image || std::find(seen.begin(), seen.end(), HoldKey(root)) != seen.end()) continue;
    seen.push_back(HoldKey(root));
    if (context.imageUsersAtStart.count(HoldKey(root))) continue;  // nobody had it open
    std::string stampBefore = dos::HostStampOf(image->path);
    // Stored as well as used here: KeepOthersOffImage starts from this list when it gets its hold
    // without a wait.
    std::vector<FileUser>& users = context.imageUsersAtStart[HoldKey(root)] =
        UsersOfFile(image->device, image->inode);
    NoteLook(context, HoldKey(root), stampBefore, users);
    // A writer that is ending gets no warning, though NoteLook has already counted it against the
    // image.
    for (const FileUser& user : users)
      if (user.writing && !user.oneOfOurs && !user.ending)
        AddHostLine(context, WriterLine(drive, *image, user));
  }
}

}  // namespace platform
