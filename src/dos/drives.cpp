#include "dos/drives.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <optional>

#include "dos/dosbox_config.h"

namespace dos {

namespace {

constexpr std::size_t kLongestFullPath = 129;
constexpr std::string_view kForbiddenCharacters = "\"+,;<=>[]|";
constexpr std::string_view kDeviceNames[] = {"KYBD", "SCRN", "CONS", "COM1", "COM2",
                                             "LPT1", "LPT2", "LPT3", "PIPE"};

char UpperAscii(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return UpperAscii(x) == UpperAscii(y);
         });
}

std::optional<std::string> RealFolder(const std::string& path) {
  char resolved[PATH_MAX];
  if (!realpath(path.c_str(), resolved)) return std::nullopt;
  struct stat info {};
  if (stat(resolved, &info) != 0 || !S_ISDIR(info.st_mode)) return std::nullopt;
  return std::string(resolved);
}

bool IsFolder(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The entry of `folder` that a DOS component names: the exact spelling first, else the first
// in byte order that matches without regard to case.
std::optional<std::string> FindEntry(const std::string& folder, std::string_view component,
                                     bool wantFolder) {
  DIR* dir = opendir(folder.c_str());
  if (!dir) return std::nullopt;
  std::optional<std::string> best;
  while (dirent* item = readdir(dir)) {
    std::string_view name = item->d_name;
    if (name == "." || name == ".." || !SameIgnoringCase(name, component)) continue;
    if (wantFolder && !IsFolder(folder + "/" + std::string(name))) continue;
    if (name == component) {
      best = std::string(name);
      break;
    }
    if (!best || name < *best) best = std::string(name);
  }
  closedir(dir);
  return best;
}

bool IsDeviceName(std::string_view name) {
  if (name.size() < 5 || name[4] != ':') return false;
  return std::any_of(
      std::begin(kDeviceNames), std::end(kDeviceNames),
      [&](std::string_view device) { return SameIgnoringCase(name.substr(0, 4), device); });
}

bool HasForbiddenCharacter(std::string_view name) {
  for (std::size_t i = 0; i < name.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    if (c < 32 || c == '*' || c == '?' ||
        kForbiddenCharacters.find(static_cast<char>(c)) != std::string_view::npos)
      return true;
    if (c == ':' && i != 1) return true;
  }
  return false;
}

// Applies one component to the path; false when the component is malformed.
bool ApplyComponent(std::vector<std::string>& path, std::string component) {
  std::size_t dots = std::count(component.begin(), component.end(), '.');
  if (component == ".") return true;
  if (component == "..") {
    if (path.empty()) return false;  // climbs above the root
    path.pop_back();
    return true;
  }
  if (component.front() == '.' || dots > 1) return false;
  if (component.back() == '.') component.pop_back();  // "NAME." is NAME, as under DOS
  path.push_back(std::move(component));
  return true;
}

}  // namespace

constexpr std::size_t kReadAheadSize = 64 * 1024;

ReadableFile::ReadableFile(int handle) : handle_(handle) {}

ReadableFile::~ReadableFile() {
  if (handle_ >= 0) ::close(handle_);
}

long ReadableFile::read(unsigned char* buffer, std::size_t size, FileError& error) {
  if (readAheadPosition_ >= readAhead_.size()) {
    readAhead_.resize(kReadAheadSize);
    ssize_t got;
    while ((got = ::read(handle_, readAhead_.data(), readAhead_.size())) < 0 && errno == EINTR) {
    }
    if (got < 0) {
      readAhead_.clear();
      error = FileErrorFromHost(errno);
      return -1;
    }
    readAhead_.resize(static_cast<std::size_t>(got));
    readAheadPosition_ = 0;
  }
  std::size_t count = std::min(size, readAhead_.size() - readAheadPosition_);
  std::copy_n(readAhead_.data() + readAheadPosition_, count, buffer);
  readAheadPosition_ += count;
  return static_cast<long>(count);
}

FileError ReadableFile::close() {
  int handle = handle_;
  handle_ = -1;
  if (handle >= 0 && ::close(handle) != 0 && errno != EINTR) return FileErrorFromHost(errno);
  return FileError::None;
}

DriveTable DriveTable::FromEnvironment() {
  std::map<char, std::string> roots;
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    std::string variable = std::string("VORLANE_DRIVE_") + letter;
    if (const char* folder = std::getenv(variable.c_str())) roots[letter] = folder;
  }
  AddDosboxDrives(roots);
  char working[PATH_MAX];
  return DriveTable(roots, getcwd(working, sizeof working) ? working : ".");
}

DriveTable::DriveTable(const std::map<char, std::string>& roots,
                       const std::string& workingDirectory) {
  for (const auto& [letter, folder] : roots)
    if (std::optional<std::string> real = RealFolder(folder)) drives_[letter] = Drive{*real, {}};
  std::string working = RealFolder(workingDirectory).value_or(workingDirectory);
  std::size_t deepest = 0;
  for (auto& [letter, drive] : drives_) {
    const std::string& root = drive.root;
    bool inside = working == root || (working.compare(0, root.size(), root) == 0 &&
                                      (root == "/" || working[root.size()] == '/'));
    if (inside && root.size() >= deepest) {
      deepest = root.size();
      currentLetter_ = letter;
    }
  }
  if (currentLetter_ == 0) {
    letterless_.root = working;
    return;
  }
  Drive& current = drives_[currentLetter_];
  std::string rest = working.substr(std::min(working.size(), current.root.size()));
  std::size_t start = 0;
  while (start < rest.size()) {
    std::size_t end = rest.find('/', start);
    if (end == std::string::npos) end = rest.size();
    if (end > start) current.currentDirectory.push_back(rest.substr(start, end - start));
    start = end + 1;
  }
}

ResolvedName DriveTable::resolve(std::string_view name) const {
  ResolvedName result;
  if (IsDeviceName(name)) {
    result.device = true;
    return result;
  }
  auto fail = [&](FileError error) {
    result.error = error;
    return result;
  };
  if (HasForbiddenCharacter(name)) return fail(FileError::BadName);

  const Drive* drive = nullptr;
  char letter = currentLetter_;
  if (name.size() >= 2 && name[1] == ':') {
    letter = UpperAscii(name[0]);
    if (letter < 'A' || letter > 'Z') return fail(FileError::BadName);
    name.remove_prefix(2);
  }
  if (letter == 0) {
    drive = &letterless_;
  } else if (auto found = drives_.find(letter); found != drives_.end()) {
    drive = &found->second;
  } else {
    return fail(FileError::NoSuchDrive);
  }

  bool absolute = !name.empty() && (name.front() == '\\' || name.front() == '/');
  std::vector<std::string> path =
      absolute || letter != currentLetter_ ? std::vector<std::string>{} : drive->currentDirectory;
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = name.find_first_of("\\/", start);
    if (end == std::string_view::npos) end = name.size();
    if (end > start && !ApplyComponent(path, std::string(name.substr(start, end - start))))
      return fail(FileError::BadName);
    start = end + 1;
  }
  std::size_t fullLength = 3;  // "C:\"
  for (const std::string& component : path) fullLength += component.size() + 1;
  if (fullLength - (path.empty() ? 0 : 1) > kLongestFullPath) return fail(FileError::BadName);

  result.folder = drive->root;
  for (std::size_t i = 0; i + 1 < path.size(); ++i) {
    std::optional<std::string> entry = FindEntry(result.folder, path[i], true);
    if (!entry) return fail(FileError::NoSuchDirectory);
    result.folder += "/" + *entry;
  }
  if (path.empty()) {
    result.exists = result.isFolder = true;
    return result;
  }
  std::optional<std::string> entry = FindEntry(result.folder, path.back(), false);
  result.exists = entry.has_value();
  result.entry = entry.value_or(path.back());
  result.isFolder = result.exists && IsFolder(result.hostPath());
  return result;
}

std::unique_ptr<ReadableFile> DriveTable::openForReading(const ResolvedName& name,
                                                         FileError& error) const {
  // Not blocking on the open, so that a named pipe cannot hang the program.
  int handle = ::open(name.hostPath().c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (handle < 0) {
    error = FileErrorFromHost(errno);
    return nullptr;
  }
  struct stat info {};
  if (fstat(handle, &info) == 0 && !S_ISREG(info.st_mode)) {
    ::close(handle);  // a folder or a device is no text file
    error = S_ISDIR(info.st_mode) ? FileError::AccessRefused : FileError::NoSuchFile;
    return nullptr;
  }
  fcntl(handle, F_SETFL, fcntl(handle, F_GETFL) & ~O_NONBLOCK);
  error = FileError::None;
  return std::make_unique<ReadableFile>(handle);
}

ReplaceOutcome DriveTable::replaceFile(const ResolvedName& name, std::string_view content,
                                       bool verify) const {
  if (name.exists) return ReplaceFile(name.hostPath(), content, verify);
  return ReplaceFile(name.folder + "/" + UpperCaseName(name.entry), content, verify);
}

std::string UpperCaseName(std::string_view name) {
  std::string upper(name);
  std::transform(upper.begin(), upper.end(), upper.begin(), UpperAscii);
  return upper;
}

namespace {
std::optional<DriveTable> theTable;
}

DriveTable& TheDriveTable() {
  if (!theTable) theTable = DriveTable::FromEnvironment();
  return *theTable;
}

void SetDriveTable(DriveTable table) {
  theTable = std::move(table);
}

}  // namespace dos
