/*
 * Takes a hold on each drive a run is going to change and, for a drive kept in an image file, also
 * checks which processes have that file open. HoldDrivesOf turns names into distinct drives, Hold
 * waits for each, and KeepOthersOffImage then looks at the image's users. WarnOfImagesInUse,
 * called when the run begins, fills the list that a first, immediate look reuses. Drives are found
 * through the shared drive table, which must be set before either is called.
 */
#include "platform/drive_lock.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "dos/drives.h"
#include "platform/ending.h"
#include "process/file_users.h"

namespace platform {

using process::FileUser;
using process::UsersOfFile;

namespace {

constexpr auto kLongestWait = std::chrono::seconds(5);
constexpr auto kRetryEvery = std::chrono::milliseconds(50);
using Clock = std::chrono::steady_clock;

struct DriveToHold {
  std::string drive;  // "C:", or "" for the current drive without a letter
  std::string key;    // the folder or image file it is kept in: one hold for each
  const dos::Drive* holder;
};

std::string Named(const std::string& drive) {
  return drive.empty() ? std::string("the current drive") : "drive " + drive;
}

// Status 4 goes through EndWithStatus, so files are still closed and the host line is written
// after the screen is put back.
[[noreturn]] void GiveUp(const std::string& drive) {
  AddHostLine(Named(drive) +
              " is in use by another run that changes files; gave up after 5 seconds");
  EndWithStatus(kExitDriveBusy);
}

std::string WriterLine(const std::string& drive, const dos::ImageFileName& image,
                       const FileUser& user) {
  return (drive.empty() ? std::string("the current drive") : drive) + " (" + image.path +
         ") is open for writing in process " + std::to_string(user.pid) + " (" + user.name +
         "): stop it first";
}

// Who had each image open when the run began (the look costs milliseconds): a hold taken at
// once, before any command, can go by it.
std::map<std::string, std::vector<FileUser>> usersAtStart;

// Nobody else writes the image, and no copy of another run holds its lock.
void KeepOthersOffImage(const DriveToHold& drive, bool waited, Clock::time_point giveUp,
                        CallSite where) {
  dos::ImageFileName image = *drive.holder->imageFile();
  auto atStart = usersAtStart.find(drive.key);
  // The list from the start serves only the first pass, and only if the hold was got without
  // waiting. After any wait it may be out of date, so the users are looked up afresh; the same
  // happens when no list was made for this key.
  for (bool first = true;; first = false) {
    bool locked = drive.holder->lockedByAnother();
    std::vector<FileUser> users = first && !waited && atStart != usersAtStart.end()
                                      ? atStart->second
                                      : UsersOfFile(image.device, image.inode);
    bool writerFound = false;
    for (const FileUser& user : users)
      if (user.writing && !user.oneOfOurs) {
        AddHostLine(WriterLine(drive.drive, image, user));
        writerFound = true;
      }
    // The decision comes after the loop so that each writer gets its line before the run ends.
    // Writers are checked before the lock, as an open writer is refused even when nothing is
    // locked.
    if (writerFound) EndWithStatus(kExitDriveBusy);
    if (!locked) return;
    // A lock whose owner is not among the users leaves both of these unset. That is retried with a
    // fresh list, and only at the deadline reported as another program's.
    const FileUser* locker = nullptr;
    bool ourCopy = false;
    for (const FileUser& user : users) {
      if (!user.locking) continue;
      if (user.oneOfOurs)
        ourCopy = true;
      else
        locker = &user;
    }
    // A copy of another run is waited for; another program's lock is no short one.
    if (locker || (!ourCopy && Clock::now() >= giveUp)) {
      AddHostLine((drive.drive.empty() ? std::string("the current drive") : drive.drive) + " (" +
                  image.path + ") is locked by " +
                  (locker ? "process " + std::to_string(locker->pid) + " (" + locker->name + ")"
                          : std::string("another program")) +
                  ": stop it first");
      RaiseFailure(kPermissionDenied, where);
    }
    if (Clock::now() >= giveUp) GiveUp(drive.drive);
    std::this_thread::sleep_for(kRetryEvery);
  }
}

void Hold(const DriveToHold& drive, CallSite where) {
  // One deadline covers both waits for this drive: if the hold takes 3 seconds, about 2 remain for
  // the image's lock. The next drive starts with a new 5 seconds.
  auto giveUp = Clock::now() + kLongestWait;
  bool waited = false;
  for (;; waited = true) {
    // Only a state other than Held and Failed leads to another try; Failed ends the run at once,
    // since waiting is meant for a drive that is busy.
    dos::Hold hold = drive.holder->holdForThisRun();
    if (hold.state == dos::Hold::State::Held) break;
    if (hold.state == dos::Hold::State::Failed) {
      AddHostLine(Named(drive.drive) + " can't be held for this run: " + hold.why);
      RaiseFailure(kPathFileAccessError, where);
    }
    if (Clock::now() >= giveUp) GiveUp(drive.drive);
    std::this_thread::sleep_for(kRetryEvery);
  }
  if (drive.holder->imageFile()) KeepOthersOffImage(drive, waited, giveUp, where);
}

// The letter of the drive whose root is `root`, or "" when no letter names it.
std::string LetterOf(const std::string& root) {
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    std::string drive = std::string(1, letter) + ":";
    dos::ResolvedName named = dos::TheDriveTable().resolve(drive + "\\");
    if (named.error == dos::FileError::None && named.identity.key == root) return drive;
  }
  return "";
}

// An image is known by its device and inode, so two paths to one file give one key: device 2049
// and inode 77 make "file:2049:77". A folder drive uses the identity of its root.
std::string HoldKey(const dos::ResolvedName& root) {
  if (auto image = root.drive->imageFile())
    return "file:" + std::to_string(image->device) + ":" + std::to_string(image->inode);
  return root.identity.key;
}

}  // namespace

void HoldDrivesOf(std::initializer_list<std::string_view> dosNames, CallSite where) {
  HoldDrivesOf(std::vector<std::string>(dosNames.begin(), dosNames.end()), where);
}

void HoldDrivesOf(const std::vector<std::string>& dosNames, CallSite where) {
  std::vector<DriveToHold> drives;
  for (std::string_view name : dosNames) {
    // "c:\work\a.txt" gives "C:", while "a.txt" gives "", which resolves the root of the current
    // drive.
    std::string drive = name.size() >= 2 && name[1] == ':' ? std::string(name.substr(0, 2)) : "";
    if (!drive.empty()) drive[0] = dos::UpperCaseName(drive)[0];
    dos::ResolvedName root = dos::TheDriveTable().resolve(drive + "\\");
    if (root.error != dos::FileError::None || !root.drive) continue;
    // The current drive gets its letter where it has one, so that it takes its proper place in the
    // sorting below and in messages. One without a letter sorts first.
    if (drive.empty()) drive = LetterOf(root.identity.key);
    drives.push_back({drive, HoldKey(root), root.drive});
  }
  std::sort(drives.begin(), drives.end(),
            [](const DriveToHold& a, const DriveToHold& b) { return a.drive < b.drive; });
  std::vector<std::string> held;
  for (const DriveToHold& drive : drives) {
    // Compared by key and not by letter: if C: and D: name the same image, it is held once, under
    // C:.
    if (std::find(held.begin(), held.end(), drive.key) != held.end()) continue;
    Hold(drive, where);
    held.push_back(drive.key);
  }
}

void WarnOfImagesInUse() {
  std::vector<std::string> seen;
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    std::string drive = std::string(1, letter) + ":";
    dos::ResolvedName root = dos::TheDriveTable().resolve(drive + "\\");
    if (!root.drive) continue;
    std::optional<dos::ImageFileName> image = root.drive->imageFile();
    if (!image || std::find(seen.begin(), seen.end(), HoldKey(root)) != seen.end()) continue;
    seen.push_back(HoldKey(root));
    // The list is kept even when it is empty, because an entry without users tells
    // KeepOthersOffImage that the look was made and found nobody.
    std::vector<FileUser>& users = usersAtStart[HoldKey(root)] =
        UsersOfFile(image->device, image->inode);
    // The wording is the same as at the time of the hold, so AddHostLine drops the repeat if the
    // writer is still there then.
    for (const FileUser& user : users)
      if (user.writing && !user.oneOfOurs) AddHostLine(WriterLine(drive, *image, user));
  }
}

}  // namespace platform
