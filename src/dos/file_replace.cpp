/*
 * Replaces a file by building its successor in the same folder and renaming it into place, so a
 * reader opens either the old content or the new. Links are resolved and write bits checked first;
 * then the temporary file is written, flushed, given its mode and, on request, compared before the
 * rename. Host errors are narrowed to the few outcomes a caller can tell apart.
 */
#include "dos/file_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

#include "dos/file_error.h"
#include "platform/write_all.h"

namespace dos {

namespace {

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

// The file that a write through `path` really changes.
std::string TargetOf(const std::string& path) {
  char resolved[PATH_MAX];
  // Fails when the final file does not exist, so a dangling link is read by hand below, one level
  // deep.
  if (realpath(path.c_str(), resolved)) return resolved;
  char link[PATH_MAX];
  ssize_t length = readlink(path.c_str(), link, sizeof link - 1);
  if (length <= 0) return path;  // not a link: a new file
  std::string target(link, static_cast<std::size_t>(length));
  if (target.front() == '/') return target;
  // A relative target counts from the link's folder: /d/a pointing to b gives /d/b. Without a
  // slash, npos + 1 is 0 and the prefix is empty.
  return path.substr(0, path.find_last_of('/') + 1) + target;
}

std::string FolderOf(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool ReadsBackAs(int handle, std::string_view content) {
  if (lseek(handle, 0, SEEK_SET) != 0) return false;
  std::vector<char> buffer(64 * 1024);
  std::size_t offset = 0;
  for (;;) {
    ssize_t got = read(handle, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return offset == content.size();
    std::string_view part(buffer.data(), static_cast<std::size_t>(got));
    // A file longer than the content fails here too, since substr then yields a shorter piece.
    if (content.substr(offset, part.size()) != part) return false;
    offset += part.size();
  }
}

mode_t NewFileMode() {
  // The mask can be read only by setting it, hence the second call to restore it; 022 gives mode
  // 0644.
  mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

}  // namespace

ReplaceOutcome ReplaceFile(const std::string& hostPath, std::string_view content, bool verify) {
  std::string target = TargetOf(hostPath);
  std::string folder = FolderOf(target);
  struct stat old {};
  bool exists = stat(target.c_str(), &old) == 0;
  struct stat folderInfo {};
  if (stat(folder.c_str(), &folderInfo) != 0) return ReplaceOutcome::CreationError;
  // No write bit is DOS's read-only attribute, for the file and for its folder, also for root.
  if ((exists && (old.st_mode & 0222) == 0) || (folderInfo.st_mode & 0222) == 0)
    return ReplaceOutcome::AccessDenied;

  // In the target's own folder, because rename cannot cross file systems.
  std::string temporary = folder + "/" + std::string(kTemporaryPrefix) + "XXXXXX";
  int handle = mkostemp(temporary.data(), O_CLOEXEC);
  if (handle < 0) return OutcomeOf(errno);
  auto fail = [&](ReplaceOutcome outcome) {
    close(handle);
    unlink(temporary.c_str());
    return outcome;
  };
  if (!WriteAll(handle, content) || fsync(handle) != 0) return fail(OutcomeOf(errno));
  if (exists) {
    if (fchown(handle, old.st_uid, old.st_gid) != 0) {
      // Another owner can't be given by an ordinary user; the file stays the user's own.
    }
    // After fchown, which may clear the set-ID bits.
    fchmod(handle, old.st_mode & 07777);
  } else {
    fchmod(handle, NewFileMode());
  }
  if (verify && !ReadsBackAs(handle, content)) return fail(ReplaceOutcome::VerifyError);
  if (close(handle) != 0) {
    unlink(temporary.c_str());
    return OutcomeOf(errno);
  }
  if (rename(temporary.c_str(), target.c_str()) != 0) {
    // Kept before unlink, which may overwrite errno.
    int error = errno;
    unlink(temporary.c_str());
    return OutcomeOf(error);
  }
  if (int folderHandle = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      folderHandle >= 0) {
    fsync(folderHandle);  // the rename itself reaches the disk
    close(folderHandle);
  }
  return ReplaceOutcome::Done;
}

}  // namespace dos
