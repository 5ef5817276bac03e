#include "platform/drive_lock.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "dos/drives.h"
#include "platform/ending.h"

namespace platform {

namespace {

constexpr auto kLongestWait = std::chrono::seconds(5);
constexpr auto kRetryEvery = std::chrono::milliseconds(50);

struct DriveToHold {
  std::string drive;  // "C:", or "" for the current drive without a letter
  std::string root;   // its root folder's identity
  const dos::Drive* holder;
};

bool Hold(const DriveToHold& drive) {
  auto giveUp = std::chrono::steady_clock::now() + kLongestWait;
  while (!drive.holder->holdForThisRun()) {
    if (std::chrono::steady_clock::now() >= giveUp) return false;
    std::this_thread::sleep_for(kRetryEvery);
  }
  return true;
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

}  // namespace

void HoldDrivesOf(std::initializer_list<std::string_view> dosNames) {
  HoldDrivesOf(std::vector<std::string>(dosNames.begin(), dosNames.end()));
}

void HoldDrivesOf(const std::vector<std::string>& dosNames) {
  std::vector<DriveToHold> drives;
  for (std::string_view name : dosNames) {
    std::string drive = name.size() >= 2 && name[1] == ':' ? std::string(name.substr(0, 2)) : "";
    if (!drive.empty()) drive[0] = dos::UpperCaseName(drive)[0];
    dos::ResolvedName root = dos::TheDriveTable().resolve(drive + "\\");
    if (root.error != dos::FileError::None || !root.drive) continue;
    if (drive.empty()) drive = LetterOf(root.identity.key);
    drives.push_back({drive, root.identity.key, root.drive});
  }
  // Letter order; the same folder once, whatever letters name it.
  std::sort(drives.begin(), drives.end(),
            [](const DriveToHold& a, const DriveToHold& b) { return a.drive < b.drive; });
  std::vector<std::string> held;
  for (const DriveToHold& drive : drives) {
    if (std::find(held.begin(), held.end(), drive.root) != held.end()) continue;
    if (!Hold(drive)) {
      AddHostLine(
          (drive.drive.empty() ? std::string("the current drive") : "drive " + drive.drive) +
          " is in use by another run that changes files; gave up after 5 seconds");
      EndWithStatus(kExitDriveBusy);
    }
    held.push_back(drive.root);
  }
}

}  // namespace platform
