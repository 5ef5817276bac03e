#include "dos/folder_drive.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <optional>
#include <vector>

#include "dos/content_digest.h"
#include "dos/drives.h"
#include "platform/write_all.h"

namespace dos {

namespace {

constexpr std::size_t kReadAheadSize = 64 * 1024;
constexpr int kMostLinks = 40;  // as many as the host follows in one path

// A host handle, closed when it goes.
class Handle {
 public:
  Handle() = default;
  explicit Handle(int value) : value_(value) {}
  Handle(Handle&& other) noexcept : value_(other.release()) {}
  Handle& operator=(Handle&& other) noexcept {
    if (this != &other) {
      reset();
      value_ = other.release();
    }
    return *this;
  }
  ~Handle() { reset(); }
  int get() const { return value_; }
  explicit operator bool() const { return value_ >= 0; }
  int release() {
    int value = value_;
    value_ = -1;
    return value;
  }
  void reset() {
    if (value_ >= 0) ::close(value_);
    value_ = -1;
  }

 private:
  int value_ = -1;
};

constexpr int kPathFlags = O_PATH | O_NOFOLLOW | O_CLOEXEC;

std::optional<std::string> RealFolder(const std::string& path) {
  char resolved[PATH_MAX];
  if (!realpath(path.c_str(), resolved)) return std::nullopt;
  struct stat info {};
  if (stat(resolved, &info) != 0 || !S_ISDIR(info.st_mode)) return std::nullopt;
  return std::string(resolved);
}

// `path` is `folder` or lies below it; both are real paths.
bool Within(const std::string& path, const std::string& folder) {
  if (folder == "/") return true;
  return path.compare(0, folder.size(), folder) == 0 &&
         (path.size() == folder.size() || path[folder.size()] == '/');
}

std::string Parent(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

std::string Join(const std::string& folder, const std::string& name) {
  return folder == "/" ? "/" + name : folder + "/" + name;
}

std::vector<std::string> Split(std::string_view path) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) parts.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// The folders of every drive, open, for following links against.
class Boundary {
 public:
  struct Root {
    std::string path;  // real host path
    Handle folder;
  };
  void add(const std::string& path) {
    Handle folder(::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (folder) roots_.push_back({path, std::move(folder)});
  }
  bool holds(const std::string& path) const {
    return std::any_of(roots_.begin(), roots_.end(),
                       [&](const Root& root) { return Within(path, root.path); });
  }
  // The deepest drive folder that holds `path`.
  const Root* holder(const std::string& path) const {
    const Root* best = nullptr;
    for (const Root& root : roots_)
      if (Within(path, root.path) && (!best || root.path.size() > best->path.size())) best = &root;
    return best;
  }

 private:
  std::vector<Root> roots_;
};

FileError HostError(int error) {
  return FileErrorFromHost(error);
}

// Where a path on a folder drive leads: an entry of an open folder, every link on the way
// followed and checked against the boundary.
struct Located {
  FileError error = FileError::None;
  bool outside = false;
  Handle folder;           // O_PATH handle of the folder that holds the entry
  std::string folderPath;  // its real host path
  std::string leaf;        // the entry's host name; empty: the folder itself
  bool exists = false;
  struct stat info {};  // of the entry (never a link) when it exists
};

// The entry of the folder that a DOS component names: the exact spelling first, else the first
// in byte order that matches without regard to case.
std::optional<std::string> MatchEntry(int folder, const std::string& component, bool wantFolder,
                                      FileError& error) {
  int listing = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing < 0) {
    if (errno == EMFILE || errno == ENFILE) {
      error = FileError::NoFreeHandle;
      return std::nullopt;
    }
    // A folder that may be entered but not listed: only the name as spelled can be found.
    struct stat info {};
    if (fstatat(folder, component.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) return component;
    return std::nullopt;
  }
  DIR* dir = fdopendir(listing);
  if (!dir) {
    ::close(listing);
    error = FileError::NoFreeHandle;
    return std::nullopt;
  }
  std::optional<std::string> best;
  while (dirent* item = readdir(dir)) {
    std::string_view name = item->d_name;
    if (name == "." || name == ".." || !SameName(name, component)) continue;
    if (wantFolder && item->d_type != DT_DIR && item->d_type != DT_LNK &&
        item->d_type != DT_UNKNOWN)
      continue;
    if (name == component) {
      best = std::string(name);
      break;
    }
    if (!best || name < *best) best = std::string(name);
  }
  closedir(dir);
  return best;
}

class Walker {
 public:
  Walker(const Boundary& boundary, Located& at) : boundary_(boundary), at_(at) {}

  // Moves through the host entry `name` of the current folder: a link is followed, a folder
  // entered unless `last`; `last` stops at the entry. False when the walk ends here.
  bool step(const std::string& name, bool last) {
    Handle entry(openat(at_.folder.get(), name.c_str(), kPathFlags));
    if (!entry) {
      if (errno == ENOENT && last) {
        at_.leaf = name;
        return true;
      }
      return fail(errno == ENOENT ? FileError::NoSuchDirectory : HostError(errno));
    }
    struct stat info {};
    if (fstat(entry.get(), &info) != 0) return fail(HostError(errno));
    if (S_ISLNK(info.st_mode)) return follow(entry.get(), last);
    if (last) {
      at_.leaf = name;
      at_.exists = true;
      at_.info = info;
      return true;
    }
    if (!S_ISDIR(info.st_mode)) return fail(FileError::NoSuchDirectory);
    at_.folder = std::move(entry);
    at_.folderPath = Join(at_.folderPath, name);
    return true;
  }

 private:
  bool fail(FileError error) {
    at_.error = error;
    return false;
  }
  bool leave() {
    at_.outside = true;
    return false;
  }

  // The link open as `link`: its target, taken one component at a time from the link's folder
  // (or from the drive folder an absolute target lies in).
  bool follow(int link, bool last) {
    if (++links_ > kMostLinks) return fail(FileError::NoSuchDirectory);
    char buffer[PATH_MAX];
    ssize_t length = readlinkat(link, "", buffer, sizeof buffer);
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof buffer)
      return fail(FileError::NoSuchDirectory);
    std::string target(buffer, static_cast<std::size_t>(length));
    std::vector<std::string> parts;
    if (target.front() == '/') {
      std::vector<std::string> all = Split(target);
      // The deepest drive folder that the target names, component by component as written.
      const Boundary::Root* root = nullptr;
      std::size_t used = 0;
      std::string prefix = "/";
      if (const Boundary::Root* holder = boundary_.holder("/"); holder && holder->path == "/")
        root = holder;
      for (std::size_t i = 0; i < all.size(); ++i) {
        if (all[i] == "." || all[i] == "..") break;
        prefix = Join(prefix, all[i]);
        const Boundary::Root* holder = boundary_.holder(prefix);
        if (holder && holder->path == prefix) {
          root = holder;
          used = i + 1;
        }
      }
      if (!root) return leave();
      Handle folder(openat(root->folder.get(), ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
      if (!folder) return fail(HostError(errno));
      at_.folder = std::move(folder);
      at_.folderPath = root->path;
      parts.assign(all.begin() + static_cast<std::ptrdiff_t>(used), all.end());
    } else {
      parts = Split(target);
    }
    std::erase(parts, ".");
    for (std::size_t i = 0; i < parts.size(); ++i) {
      bool lastPart = last && i + 1 == parts.size();
      if (parts[i] == "..") {
        if (!up()) return false;
        if (lastPart) return stopAtFolder();
        continue;
      }
      if (!step(parts[i], lastPart)) return false;
    }
    if (parts.empty() && last) return stopAtFolder();
    return true;
  }

  bool up() {
    std::string parent = Parent(at_.folderPath);
    if (!boundary_.holds(parent)) return leave();
    Handle folder(openat(at_.folder.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!folder) return fail(HostError(errno));
    at_.folder = std::move(folder);
    at_.folderPath = parent;
    return true;
  }

  // The walk ends at the current folder itself.
  bool stopAtFolder() {
    at_.leaf.clear();
    at_.exists = fstat(at_.folder.get(), &at_.info) == 0;
    return true;
  }

  const Boundary& boundary_;
  Located& at_;
  int links_ = 0;
};

bool FolderWritable(int folder) {
  struct stat info {};
  return fstat(folder, &info) == 0 && (info.st_mode & 0222) != 0 &&
         faccessat(folder, ".", W_OK, AT_EACCESS) == 0;
}

// No write bit is DOS's read-only attribute, also for root; beside it, whatever the host says
// the running user may not write.
bool ReadOnly(const Located& at) {
  if (!FolderWritable(at.folder.get())) return true;
  if (!at.exists || at.leaf.empty()) return false;
  return (at.info.st_mode & 0222) == 0 ||
         faccessat(at.folder.get(), at.leaf.c_str(), W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) != 0;
}

ReplaceOutcome OutcomeOf(int hostError) {
  switch (FileErrorFromHost(hostError)) {
    case FileError::NoSpace:
      return ReplaceOutcome::NoSpace;
    case FileError::AccessRefused:
    case FileError::WriteProtected:
      return ReplaceOutcome::AccessDenied;
    default:
      return ReplaceOutcome::CreationError;
  }
}

mode_t NewFileMode() {
  mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

// Removes temporary files whose process no longer runs.
void RemoveLeftovers(int folder) {
  int listing = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing < 0) return;
  DIR* dir = fdopendir(listing);
  if (!dir) {
    ::close(listing);
    return;
  }
  std::vector<std::string> gone;
  while (dirent* item = readdir(dir)) {
    std::string_view name = item->d_name;
    if (name.substr(0, kTemporaryPrefix.size()) != kTemporaryPrefix) continue;
    std::string_view rest = name.substr(kTemporaryPrefix.size());
    std::size_t dash = rest.find('-');
    if (dash == 0 || dash == std::string_view::npos || dash > 10) continue;
    if (!std::all_of(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(dash),
                     [](char c) { return c >= '0' && c <= '9'; }))
      continue;
    long process = std::strtol(std::string(rest.substr(0, dash)).c_str(), nullptr, 10);
    if (process > 0 && process <= INT_MAX && kill(static_cast<pid_t>(process), 0) != 0 &&
        errno == ESRCH)
      gone.emplace_back(name);
  }
  for (const std::string& name : gone) unlinkat(dirfd(dir), name.c_str(), 0);
  closedir(dir);
}

class HostFile : public ReadableFile {
 public:
  explicit HostFile(Handle handle) : handle_(std::move(handle)) {}

  // The host is asked for large blocks; callers may still take them 512 bytes at a time.
  long read(unsigned char* buffer, std::size_t size, FileError& error) override {
    if (readAheadPosition_ >= readAhead_.size()) {
      readAhead_.resize(kReadAheadSize);
      ssize_t got;
      while ((got = ::read(handle_.get(), readAhead_.data(), readAhead_.size())) < 0 &&
             errno == EINTR) {
      }
      if (got < 0) {
        readAhead_.clear();
        error = HostError(errno);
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

  FileError close() override {
    int handle = handle_.release();
    if (handle >= 0 && ::close(handle) != 0 && errno != EINTR) return HostError(errno);
    return FileError::None;
  }

 private:
  Handle handle_;
  std::vector<unsigned char> readAhead_;
  std::size_t readAheadPosition_ = 0;
};

class HostReplacement : public Replacement {
 public:
  HostReplacement(Located at, Handle temporary, std::string temporaryName)
      : at_(std::move(at)), temporary_(std::move(temporary)), name_(std::move(temporaryName)) {}
  ~HostReplacement() override { discard(); }

  ReplaceOutcome write(const unsigned char* data, std::size_t size) override {
    if (!temporary_) return ReplaceOutcome::CreationError;
    if (!WriteAll(temporary_.get(), std::string_view(reinterpret_cast<const char*>(data), size)))
      return OutcomeOf(errno);
    written_.add(data, size);
    return ReplaceOutcome::Done;
  }

  ReplaceOutcome commit(bool verify) override {
    if (!temporary_) return ReplaceOutcome::CreationError;
    int handle = temporary_.get();
    if (fsync(handle) != 0) return OutcomeOf(errno);
    if (at_.exists) {
      if (fchown(handle, at_.info.st_uid, at_.info.st_gid) != 0) {
        // Only root may give a file away; an ordinary user's copy stays the user's own.
      }
      fchmod(handle, at_.info.st_mode & 07777);
    } else {
      fchmod(handle, NewFileMode());
    }
    if (verify && !readsBack()) return ReplaceOutcome::VerifyError;
    if (::close(temporary_.release()) != 0) return OutcomeOf(errno);
    if (renameat(at_.folder.get(), name_.c_str(), at_.folder.get(), at_.leaf.c_str()) != 0)
      return OutcomeOf(errno);
    name_.clear();
    if (int folder = openat(at_.folder.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        folder >= 0) {
      fsync(folder);  // the rename itself reaches the disk
      ::close(folder);
    }
    return ReplaceOutcome::Done;
  }

 private:
  bool readsBack() {
    if (lseek(temporary_.get(), 0, SEEK_SET) != 0) return false;
    ContentDigest read;
    std::vector<unsigned char> buffer(kReadAheadSize);
    for (;;) {
      ssize_t got = ::read(temporary_.get(), buffer.data(), buffer.size());
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return false;
      if (got == 0) return read.value() == written_.value();
      read.add(buffer.data(), static_cast<std::size_t>(got));
    }
  }

  void discard() {
    temporary_.reset();
    if (!name_.empty()) unlinkat(at_.folder.get(), name_.c_str(), 0);
    name_.clear();
  }

  Located at_;
  Handle temporary_;
  std::string name_;  // the temporary file's, while it exists
  ContentDigest written_;
};

class FolderDrive : public Drive {
 public:
  FolderDrive(std::string root, std::shared_ptr<const Boundary> boundary)
      : root_(std::move(root)), boundary_(std::move(boundary)) {}

  Attributes attributes(const DrivePath& path) const override {
    Located at = locate(path);
    Attributes result;
    result.error = at.error;
    result.outside = at.outside;
    if (at.error != FileError::None || at.outside) return result;
    result.exists = at.exists;
    result.isFolder = at.exists && S_ISDIR(at.info.st_mode);
    result.readOnly = ReadOnly(at);
    if (at.exists)
      result.identity.key =
          "host:" + std::to_string(at.info.st_dev) + ":" + std::to_string(at.info.st_ino);
    return result;
  }

  std::unique_ptr<ReadableFile> openForReading(const DrivePath& path,
                                               FileError& error) const override {
    Located at = locate(path);
    error = at.error;
    if (error != FileError::None) return nullptr;
    if (at.outside || !at.exists) {
      error = FileError::NoSuchFile;
      return nullptr;
    }
    if (at.leaf.empty() || S_ISDIR(at.info.st_mode)) {
      error = FileError::AccessRefused;
      return nullptr;
    }
    // Not blocking on the open, so that a named pipe cannot hang the program; not following a
    // link that was swapped in after the walk.
    Handle file(openat(at.folder.get(), at.leaf.c_str(),
                       O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW));
    if (!file) {
      error = errno == ELOOP ? FileError::NoSuchFile : HostError(errno);
      return nullptr;
    }
    struct stat info {};
    if (fstat(file.get(), &info) == 0 && !S_ISREG(info.st_mode)) {
      error = S_ISDIR(info.st_mode) ? FileError::AccessRefused : FileError::NoSuchFile;
      return nullptr;  // a folder or a device is no file to read
    }
    fcntl(file.get(), F_SETFL, fcntl(file.get(), F_GETFL) & ~O_NONBLOCK);
    return std::make_unique<HostFile>(std::move(file));
  }

  std::unique_ptr<Replacement> beginReplace(const DrivePath& path,
                                            ReplaceOutcome& outcome) const override {
    Located at = locate(path);
    outcome = ReplaceOutcome::CreationError;
    if (at.error != FileError::None) return nullptr;
    if (at.outside) {
      outcome = ReplaceOutcome::AccessDenied;
      return nullptr;
    }
    if (at.leaf.empty() || (at.exists && !S_ISREG(at.info.st_mode))) return nullptr;
    if (ReadOnly(at)) {
      outcome = ReplaceOutcome::AccessDenied;
      return nullptr;
    }
    RemoveLeftovers(at.folder.get());
    std::string name;
    Handle temporary;
    for (int attempt = 0; attempt < 100 && !temporary; ++attempt) {
      unsigned char random[6];
      if (getrandom(random, sizeof random, 0) != sizeof random) return nullptr;
      name = std::string(kTemporaryPrefix) + std::to_string(getpid()) + "-";
      for (unsigned char byte : random) name += "0123456789abcdefghijklmnopqrstuv"[byte % 32];
      temporary = Handle(openat(at.folder.get(), name.c_str(),
                                O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
      if (!temporary && errno != EEXIST) {
        outcome = OutcomeOf(errno);
        return nullptr;
      }
    }
    if (!temporary) return nullptr;
    outcome = ReplaceOutcome::Done;
    return std::make_unique<HostReplacement>(std::move(at), std::move(temporary), name);
  }

  bool holdForThisRun() const override {
    if (held_) return true;
    Handle folder(::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder) return true;  // nothing to keep others off
    if (flock(folder.get(), LOCK_EX | LOCK_NB) != 0) return false;
    held_ = std::move(folder);
    return true;
  }

 private:
  Located locate(const DrivePath& path) const {
    Located at;
    at.folder = Handle(::open(root_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    at.folderPath = root_;
    if (!at.folder) {
      at.error =
          HostError(errno) == FileError::NoSuchFile ? FileError::NoSuchDrive : HostError(errno);
      return at;
    }
    if (path.empty()) {
      at.exists = fstat(at.folder.get(), &at.info) == 0;
      return at;
    }
    Walker walker(*boundary_, at);
    for (std::size_t i = 0; i < path.size(); ++i) {
      bool last = i + 1 == path.size();
      FileError error = FileError::None;
      std::optional<std::string> entry = MatchEntry(at.folder.get(), path[i], !last, error);
      if (error != FileError::None) {
        at.error = error;
        return at;
      }
      if (!entry) {
        if (!last) at.error = FileError::NoSuchDirectory;
        at.leaf = UpperCaseName(path[i]);  // a new file is named as DOS names it
        return at;
      }
      if (!walker.step(*entry, last)) return at;
    }
    return at;
  }

  std::string root_;  // real host path
  std::shared_ptr<const Boundary> boundary_;
  mutable Handle held_;  // locked while the run holds the drive
};

}  // namespace

std::string WorkingFolder() {
  char working[PATH_MAX];
  return getcwd(working, sizeof working) ? working : ".";
}

FolderDrives MakeFolderDrives(const std::map<char, std::string>& roots,
                              const std::string& workingDirectory) {
  FolderDrives result;
  std::map<char, std::string> real;
  for (const auto& [letter, folder] : roots)
    if (std::optional<std::string> path = RealFolder(folder)) real[letter] = *path;
  std::string working = RealFolder(workingDirectory).value_or(workingDirectory);
  std::size_t deepest = 0;
  for (const auto& [letter, root] : real) {
    if (Within(working, root) && root.size() >= deepest) {
      deepest = root.size();
      result.currentLetter = letter;
    }
  }
  auto boundary = std::make_shared<Boundary>();
  for (const auto& [letter, root] : real) boundary->add(root);
  if (result.currentLetter == 0) boundary->add(working);
  for (const auto& [letter, root] : real)
    result.drives[letter] = std::make_shared<FolderDrive>(root, boundary);
  if (result.currentLetter == 0) {
    result.drives[0] = std::make_shared<FolderDrive>(working, boundary);
  } else {
    const std::string& root = real[result.currentLetter];
    result.currentDirectory = Split(working.substr(std::min(working.size(), root.size())));
  }
  return result;
}

}  // namespace dos
