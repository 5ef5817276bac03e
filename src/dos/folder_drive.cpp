#include "dos/folder_drive.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "dos/content_digest.h"
#include "dos/drives.h"
#include "dos/extended_attributes.h"
#include "dos/folder_leftovers.h"
#include "dos/folder_walk.h"
#include "dos/write_all.h"

namespace dos {

namespace {

constexpr std::size_t kReadAheadSize = 64 * 1024;

void FlushFolder(int folder) {
  if (int listing = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); listing >= 0) {
    fsync(listing);
    ::close(listing);
  }
}

std::optional<std::string> RealFolder(const std::string& path) {
  char resolved[PATH_MAX];
  if (!realpath(path.c_str(), resolved)) return std::nullopt;
  struct stat info {};
  if (stat(resolved, &info) != 0 || !S_ISDIR(info.st_mode)) return std::nullopt;
  return std::string(resolved);
}

struct OpenFolder {
  std::string path;  // real
  Handle folder;     // O_PATH
};

// The folder open, and its real path as the host names what is open: two calls, where
// realpath takes one for each component. Where the host can't say (no /proc, a folder
// removed), realpath decides.
std::optional<OpenFolder> OpenRealFolder(const std::string& path) {
  Handle folder(::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!folder) return std::nullopt;
  char resolved[PATH_MAX];
  std::string self = "/proc/self/fd/" + std::to_string(folder.get());
  ssize_t length = readlink(self.c_str(), resolved, sizeof resolved);
  if (length > 0 && static_cast<std::size_t>(length) < sizeof resolved && resolved[0] == '/') {
    std::string real(resolved, static_cast<std::size_t>(length));
    constexpr std::string_view kRemoved = " (deleted)";
    if (!real.ends_with(kRemoved)) return OpenFolder{std::move(real), std::move(folder)};
  }
  std::optional<std::string> real = RealFolder(path);
  if (!real) return std::nullopt;
  return OpenFolder{*real, Handle(::open(real->c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC))};
}

FileError HostError(int error) {
  return FileErrorFromHost(error);
}

// `known`: the folder's status as the caller has it already.
bool FolderWritable(int folder, const struct stat* known = nullptr) {
  struct stat info {};
  if (!known && fstat(folder, &info) != 0) return false;
  return ((known ? *known : info).st_mode & 0222) != 0 &&
         faccessat(folder, ".", W_OK, AT_EACCESS) == 0;
}

// No write bit is DOS's read-only attribute, also for root; beside it, whatever the host says
// the running user may not write.
bool ReadOnly(const Located& at) {
  if (!FolderWritable(at.folder.get(), at.folderStated ? &at.folderInfo : nullptr)) return true;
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
    case FileError::NoFreeHandle:
      return ReplaceOutcome::NoFreeHandle;
    default:
      return ReplaceOutcome::CreationError;
  }
}

mode_t NewFileMode() {
  mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

// `size` bytes at `offset`, all of them.
bool ReadFully(int handle, unsigned char* buffer, std::size_t size, off_t offset) {
  while (size > 0) {
    ssize_t got = pread(handle, buffer, size, offset);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    buffer += got;
    size -= static_cast<std::size_t>(got);
    offset += got;
  }
  return true;
}

class HostFile : public ReadableFile {
 public:
  explicit HostFile(Handle handle) : handle_(std::move(handle)) {}

  // The host is asked for large blocks; callers may still take them 512 bytes at a time.
  ReadResult read(unsigned char* buffer, std::size_t size) override {
    if (readAheadPosition_ >= readAhead_.size() && size >= kReadAheadSize) {
      ssize_t got;  // straight into a large block: no second copy of the bytes
      while ((got = ::read(handle_.get(), buffer, size)) < 0 && errno == EINTR) {
      }
      if (got < 0) return {HostError(errno)};
      return {FileError::None, static_cast<std::size_t>(got)};
    }
    if (readAheadPosition_ >= readAhead_.size()) {
      readAhead_.resize(kReadAheadSize);
      ssize_t got;
      while ((got = ::read(handle_.get(), readAhead_.data(), readAhead_.size())) < 0 &&
             errno == EINTR) {
      }
      if (got < 0) {
        readAhead_.clear();
        return {HostError(errno)};
      }
      readAhead_.resize(static_cast<std::size_t>(got));
      readAheadPosition_ = 0;
    }
    std::size_t count = std::min(size, readAhead_.size() - readAheadPosition_);
    std::copy_n(readAhead_.data() + readAheadPosition_, count, buffer);
    readAheadPosition_ += count;
    return {FileError::None, count};
  }

  // The host handle, while nothing read from it waits in the read-ahead.
  int unreadHandle() const { return readAhead_.empty() ? handle_.get() : -1; }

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
  // An empty `temporaryName`: the temporary file has no name (O_TMPFILE).
  HostReplacement(Located at, Handle temporary, std::string temporaryName, bool flushFolder)
      : at_(std::move(at)),
        temporary_(std::move(temporary)),
        name_(std::move(temporaryName)),
        flushFolder_(flushFolder) {}
  ~HostReplacement() override { discard(); }

  ReplaceOutcome write(const unsigned char* data, std::size_t size) override {
    if (!temporary_) return ReplaceOutcome::CreationError;
    if (!WriteAll(temporary_.get(), std::string_view(reinterpret_cast<const char*>(data), size)))
      return OutcomeOf(errno);
    if (keepDigest_) written_.add(data, size);
    wrote_ = true;
    return ReplaceOutcome::Done;
  }

  void willVerify(bool verify) override { keepDigest_ = verify; }

  // The host copies from file to file itself; the source is read again only for /V.
  CopyResult copyFrom(ReadableFile& source, std::size_t most) override {
    auto* file = dynamic_cast<HostFile*>(&source);
    int from = file ? file->unreadHandle() : -1;
    if (from < 0 || !temporary_ || wrote_) return {};
    if (copied_ && copied_->from != from) return {};
    ssize_t got;
    while ((got = copy_file_range(from, nullptr, temporary_.get(), nullptr, most, 0)) < 0 &&
           errno == EINTR) {
    }
    if (got < 0 && !copied_ &&
        (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP ||
         errno == EPERM || errno == EBADF))
      return {};  // not between these two: the bytes come through the program
    if (got < 0) return {errno == EIO ? ReplaceOutcome::ReadError : OutcomeOf(errno)};
    if (!copied_) {
      off_t end = lseek(from, 0, SEEK_CUR);
      Handle again(fcntl(from, F_DUPFD_CLOEXEC, 0));
      if (end < 0 || !again)
        return {end >= 0 && (errno == EMFILE || errno == ENFILE) ? ReplaceOutcome::NoFreeHandle
                                                                 : ReplaceOutcome::ReadError};
      copied_ = Copied{std::move(again), from, end - got, 0};
    }
    copied_->length += static_cast<std::uint64_t>(got);
    return {ReplaceOutcome::Done, static_cast<std::size_t>(got)};
  }

  ReplaceResult commit(bool verify) override {
    if (!temporary_) return {ReplaceOutcome::CreationError};
    int handle = temporary_.get();
    if (fsync(handle) != 0) return {OutcomeOf(errno)};
    // The temporary file as it is: whose it is, and its size for the read-back.
    struct stat made {};
    bool stated = (at_.exists || verify) && fstat(handle, &made) == 0;
    if (at_.exists) {
      if ((!stated || made.st_uid != at_.info.st_uid || made.st_gid != at_.info.st_gid) &&
          fchown(handle, at_.info.st_uid, at_.info.st_gid) != 0) {
        // Only root may give a file away; an ordinary user's copy stays the user's own.
      }
      CarryExtendedAttributes(at_.folder.get(), at_.leaf, handle);
      fchmod(handle, at_.info.st_mode & 07777);
    } else {
      fchmod(handle, NewFileMode());
    }
    if (verify && (!keepDigest_ || !stated || !readsBack(made.st_size)))
      return {ReplaceOutcome::VerifyError};
    if (ReplaceOutcome placed = name_.empty() ? placeUnnamed() : placeNamed();
        placed != ReplaceOutcome::Done)
      return {placed};
    // The rename itself reaches the disk; where the caller flushes the folder once for several
    // copies, it does.
    if (flushFolder_) FlushFolder(at_.folder.get());
    return {};
  }

 private:
  // What the host copied compares with the source read again, block by block.
  bool copiedReadsBack(unsigned char* buffer, std::size_t blockSize) {
    auto original = std::make_unique_for_overwrite<unsigned char[]>(blockSize);
    for (std::uint64_t done = 0; done < copied_->length;) {
      std::size_t size =
          static_cast<std::size_t>(std::min<std::uint64_t>(blockSize, copied_->length - done));
      if (!ReadFully(temporary_.get(), buffer, size, static_cast<off_t>(done)) ||
          !ReadFully(copied_->source.get(), original.get(), size,
                     copied_->start + static_cast<off_t>(done)) ||
          std::memcmp(buffer, original.get(), size) != 0)
        return false;
      done += size;
    }
    return true;
  }

  // The file of `size` bytes reads back as what was copied and written into it.
  bool readsBack(off_t size) {
    // Blocks no larger than the file: its end is its size, no read needed to find it.
    std::size_t blockSize =
        static_cast<std::size_t>(std::clamp<off_t>(size, 1, static_cast<off_t>(kReadAheadSize)));
    auto buffer = std::make_unique_for_overwrite<unsigned char[]>(blockSize);
    if (copied_ && !copiedReadsBack(buffer.get(), blockSize)) return false;
    off_t at = copied_ ? static_cast<off_t>(copied_->length) : 0;
    ContentDigest read;
    while (at < size) {
      ssize_t got = pread(temporary_.get(), buffer.get(), blockSize, at);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return false;
      read.add(buffer.get(), static_cast<std::size_t>(got));
      at += got;
    }
    return read.value() == written_.value();
  }

  ReplaceOutcome placeNamed() {
    if (::close(temporary_.release()) != 0) return OutcomeOf(errno);
    if (renameat(at_.folder.get(), name_.c_str(), at_.folder.get(), at_.leaf.c_str()) != 0)
      return OutcomeOf(errno);
    name_.clear();
    return ReplaceOutcome::Done;
  }

  // Links the unnamed file into the placing folder and renames it over the destination; no
  // handle more than the copy already holds.
  ReplaceOutcome placeUnnamed() {
    int folder = at_.folder.get();
    std::string name = TemporaryName();
    if (name.empty()) return ReplaceOutcome::CreationError;
    std::string placed = std::string(kPlacingFolder) + "/" + name;
    std::string self = "/proc/self/fd/" + std::to_string(temporary_.get());
    auto giveUp = [&](int error) {
      unlinkat(folder, kPlacingFolder, AT_REMOVEDIR);  // not while another copy uses it
      return OutcomeOf(error);
    };
    for (int attempt = 0;; ++attempt) {
      if (mkdirat(folder, kPlacingFolder, 0700) != 0 && errno != EEXIST) return OutcomeOf(errno);
      if (linkat(temporary_.get(), "", folder, placed.c_str(), AT_EMPTY_PATH) != 0 &&
          linkat(AT_FDCWD, self.c_str(), folder, placed.c_str(), AT_SYMLINK_FOLLOW) != 0) {
        // Another copy may remove the placing folder between its making and its use.
        if (errno == ENOENT && attempt < 100) continue;
        return giveUp(errno);
      }
      break;
    }
    if (::close(temporary_.release()) != 0 ||
        renameat(folder, placed.c_str(), folder, at_.leaf.c_str()) != 0) {
      int error = errno;
      unlinkat(folder, placed.c_str(), 0);
      return giveUp(error);
    }
    unlinkat(folder, kPlacingFolder, AT_REMOVEDIR);
    return ReplaceOutcome::Done;
  }

  void discard() {
    temporary_.reset();
    if (!name_.empty()) unlinkat(at_.folder.get(), name_.c_str(), 0);
    name_.clear();
  }

  struct Copied {
    Handle source;  // to read it again for /V
    int from;       // the handle copied from
    off_t start;
    std::uint64_t length;
  };

  Located at_;
  Handle temporary_;
  std::string name_;  // the named temporary file's, while it exists
  bool flushFolder_;
  std::optional<Copied> copied_;  // the host's copy, at the start of the file
  ContentDigest written_;         // of what was written behind it
  bool keepDigest_ = true;        // false once told that nothing will be read back
  bool wrote_ = false;
};

// The names of one host folder, which is found once; its entries are matched by the one rule,
// a listing kept for the names after it. A name whose entry is neither a plain file nor a
// folder (a link to follow, a type the listing leaves unknown) is looked up whole.
class HostFolderLookUp : public FolderLookUp {
 public:
  HostFolderLookUp(Located folder, std::unique_ptr<FolderLookUp> whole)
      : folder_(std::move(folder)), matcher_(Kept(folder_), true), whole_(std::move(whole)) {}

  Existence find(const std::string& name) override {
    Existence result;
    result.error = folder_.error;
    result.outside = folder_.outside;
    if (result.error != FileError::None || result.outside) return result;
    DriveResult<FileError, Match> matched = matcher_.match(name, false, false);
    result.error = matched.code;
    if (result.error != FileError::None || !matched.value.entry) return result;
    if (matched.value.type != DT_REG && matched.value.type != DT_DIR) return whole_->find(name);
    result.exists = true;
    result.isFolder = matched.value.type == DT_DIR;
    return result;
  }

 private:
  // The folder's handle, the look-up's own: it may outlive the drive.
  static int Kept(Located& folder) {
    if (folder.error == FileError::None && !folder.folder.own())
      folder.error = FileErrorFromHost(errno);
    return folder.folder.get();
  }
  Located folder_;
  EntryMatcher matcher_;
  std::unique_ptr<FolderLookUp> whole_;
};

class FolderDrive : public Drive {
 public:
  FolderDrive(std::string root, std::shared_ptr<const Boundary> boundary,
              bool foldersFlushedByCaller)
      : root_(std::move(root)),
        boundary_(std::move(boundary)),
        foldersFlushedByCaller_(foldersFlushedByCaller) {}

  Attributes attributes(const DrivePath& path) const override {
    Located at = locate(path);
    Attributes result = Found(at);
    if (result.error == FileError::None && !result.outside) result.readOnly = ReadOnly(at);
    return result;
  }

  std::unique_ptr<FolderLookUp> lookUpIn(const DrivePath& folder) const override {
    return std::make_unique<HostFolderLookUp>(LocateFolder(root_, *boundary_, folder),
                                              Drive::lookUpIn(folder));
  }

  OpenResult openForReading(const DrivePath& path) const override {
    struct stat ignored {};
    return OpenLocated(locate(path), ignored);
  }

  BeginResult beginReplace(const DrivePath& path) const override {
    return BeginLocated(locate(path));
  }

  // One walk for both: what the copy checks is what it then uses.
  FoundToRead findAndOpen(const DrivePath& path, OtherHostName other) const override {
    Located at = locate(path, other == OtherHostName::Sought);
    FoundToRead result{Found(at)};
    const Attributes& found = result.found;
    if (found.error != FileError::None || found.outside || !found.exists || found.isFolder)
      return result;
    struct stat info {};
    result.opened = OpenLocated(at, info);
    if (result.opened.value && info.st_ino != 0) result.found.identity = IdentityOf(info);
    return result;
  }

  FoundToReplace findAndBeginReplace(const DrivePath& path,
                                     const FileIdentity& unlessSame) const override {
    Located at = locate(path, false);
    FoundToReplace result{Found(at)};
    const Attributes& found = result.found;
    bool same = found.exists && !unlessSame.key.empty() && found.identity == unlessSame;
    if (found.error == FileError::None && !found.outside && !found.isFolder && !same)
      result.begun = BeginLocated(std::move(at));
    return result;
  }

  FileResult remove(const DrivePath& path) const override {
    Located at = Locate(root_, *boundary_, path, false);
    if (at.error != FileError::None) return {at.error};
    if (at.outside || !at.exists) return {FileError::NoSuchFile};
    bool readOnly = S_ISREG(at.info.st_mode) && (at.info.st_mode & 0222) == 0;
    if (at.leaf.empty() || S_ISDIR(at.info.st_mode) || readOnly || !FolderWritable(at.folder.get()))
      return {FileError::AccessRefused};
    if (unlinkat(at.folder.get(), at.leaf.c_str(), 0) != 0) return {HostError(errno)};
    return {};
  }

  void flushFolderOf(const DrivePath& path) const override {
    Located at = locate(path);
    if (at.error == FileError::None && !at.outside && at.folder) FlushFolder(at.folder.get());
  }

  Hold holdForThisRun() const override {
    if (held_) return {};
    Handle folder(::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder) return {Hold::State::Failed, std::strerror(errno)};
    if (flock(folder.get(), LOCK_EX | LOCK_NB) != 0) {
      if (errno == EWOULDBLOCK) return {Hold::State::HeldByAnotherRun, {}};
      return {Hold::State::Failed, std::strerror(errno)};
    }
    held_ = std::move(folder);
    return {};
  }

  bool absentAsSpelled(const DrivePath& path) const override {
    if (path.size() != 1) return false;
    struct stat info {};
    return fstatat(AT_FDCWD, (root_ + "/" + path[0]).c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 &&
           errno == ENOENT;
  }

  std::string hostName() const override { return "folder " + root_; }

 private:
  Located locate(const DrivePath& path, bool findUnused = true) const {
    return Locate(root_, *boundary_, path, true, findUnused);
  }

  static FileIdentity IdentityOf(const struct stat& info) {
    return {"host:" + std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino)};
  }

  // What the walk found, but whether it is read-only.
  static Attributes Found(const Located& at) {
    Attributes result;
    result.error = at.error;
    result.outside = at.outside;
    if (at.error != FileError::None || at.outside) return result;
    result.exists = at.exists;
    result.isFolder = at.exists && S_ISDIR(at.info.st_mode);
    if (!at.unusedName.empty()) {
      result.hostName = at.leaf;
      result.unusedHostName = at.unusedName;
    }
    if (at.exists) result.identity = IdentityOf(at.info);
    return result;
  }

  // The file the walk found, open for reading; `info` the open file's own (zero where the host
  // would not say).
  static OpenResult OpenLocated(const Located& at, struct stat& info) {
    if (at.error != FileError::None) return {at.error};
    if (at.outside || !at.exists) return {FileError::NoSuchFile};
    if (at.leaf.empty() || S_ISDIR(at.info.st_mode)) return {FileError::AccessRefused};
    // Not blocking on the open, so that a named pipe cannot hang the program; not following a
    // link that was swapped in after the walk.
    constexpr int kFlags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW;
    Handle file(openat(at.folder.get(), at.leaf.c_str(), kFlags));
    if (!file) return {errno == ELOOP ? FileError::NoSuchFile : HostError(errno)};
    if (fstat(file.get(), &info) != 0) {
      info = {};
    } else if (!S_ISREG(info.st_mode)) {  // a folder or a device
      return {S_ISDIR(info.st_mode) ? FileError::AccessRefused : FileError::NoSuchFile};
    }
    // Its status flags are known: those it was opened with (F_SETFL keeps the access mode).
    fcntl(file.get(), F_SETFL, kFlags & ~O_NONBLOCK);
    return {FileError::None, std::make_unique<HostFile>(std::move(file))};
  }

  BeginResult BeginLocated(Located at) const {
    if (at.error != FileError::None)
      return {at.error == FileError::NoFreeHandle ? ReplaceOutcome::NoFreeHandle
                                                  : ReplaceOutcome::CreationError};
    if (at.outside) return {ReplaceOutcome::AccessDenied};
    if (at.leaf.empty() || (at.exists && !S_ISREG(at.info.st_mode)))
      return {ReplaceOutcome::CreationError};
    if (ReadOnly(at)) return {ReplaceOutcome::AccessDenied};
    if (!at.folder.own()) return {OutcomeOf(errno)};  // the replacement keeps the folder
    RemovePlacingLeftovers(at.folder.get());
    // An unnamed file leaves nothing behind when the copy is killed.
    Handle temporary(openat(at.folder.get(), ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
    std::string name;
    if (!temporary) {
      if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return {OutcomeOf(errno)};
      // A file system without unnamed files: named ones, and those of killed copies looked
      // for in the whole folder.
      RemoveLeftovers(at.folder.get());
      for (int attempt = 0; attempt < 100 && !temporary; ++attempt) {
        name = TemporaryName();
        if (name.empty()) return {ReplaceOutcome::CreationError};
        temporary = Handle(openat(at.folder.get(), name.c_str(),
                                  O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!temporary && errno != EEXIST) return {OutcomeOf(errno)};
      }
      if (!temporary) return {ReplaceOutcome::CreationError};
    }
    return {ReplaceOutcome::Done,
            std::make_unique<HostReplacement>(std::move(at), std::move(temporary), name,
                                              !foldersFlushedByCaller_)};
  }

  std::string root_;  // real host path
  std::shared_ptr<const Boundary> boundary_;
  bool foldersFlushedByCaller_;
  mutable Handle held_;  // locked while the run holds the drive
};

}  // namespace

std::string WorkingFolder() {
  char working[PATH_MAX];
  return getcwd(working, sizeof working) ? working : ".";
}

FolderDrives MakeFolderDrives(const std::map<char, std::string>& roots,
                              const std::string& workingDirectory, bool foldersFlushedByCaller,
                              bool workingIsReal) {
  FolderDrives result;
  std::map<char, std::string> real;
  std::map<char, Handle> opened;
  for (const auto& [letter, folder] : roots)
    if (std::optional<OpenFolder> open = OpenRealFolder(folder)) {
      real[letter] = std::move(open->path);
      opened[letter] = std::move(open->folder);
    }
  std::string working =
      workingIsReal ? workingDirectory : RealFolder(workingDirectory).value_or(workingDirectory);
  std::size_t deepest = 0;
  for (const auto& [letter, root] : real) {
    if (Within(working, root) && root.size() >= deepest) {
      deepest = root.size();
      result.currentLetter = letter;
    }
  }
  auto boundary = std::make_shared<Boundary>();
  for (const auto& [letter, root] : real)
    boundary->add(root, GivenPath(roots.at(letter), working), std::move(opened[letter]));
  if (result.currentLetter == 0) boundary->add(working, GivenPath(workingDirectory, working));
  for (const auto& [letter, root] : real)
    result.drives[letter] = std::make_shared<FolderDrive>(root, boundary, foldersFlushedByCaller);
  if (result.currentLetter == 0) {
    result.drives[0] = std::make_shared<FolderDrive>(working, boundary, foldersFlushedByCaller);
  } else {
    const std::string& root = real[result.currentLetter];
    result.currentDirectory = SplitHostPath(working.substr(std::min(working.size(), root.size())));
  }
  return result;
}

}  // namespace dos
