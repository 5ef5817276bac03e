/*
 * Turns a DOS name into the host drive name and root path that identify a file from run to run,
 * turns that pair back into a DOS name, and feeds a located file's content to a callback. Locate
 * and LocateAndOpen both send what the drive table found through Located, which alone decides
 * whether the name can be kept. TakePresent uses up what LocateAndOpen opened: it reads the file
 * through a WatchedSource and closes it, so an opened file serves for one taking.
 */
#include "drivefiles/live_files.h"

namespace drivefiles {

namespace {

std::string Joined(const dos::DrivePath& path) {
  std::string joined;
  for (const std::string& component : path) {
    if (!joined.empty()) joined += '\\';
    joined += dos::UpperCaseName(component);
  }
  return joined;
}

// Reads on while the source gives bytes; a read that fails is told from `take`'s own reasons.
class WatchedSource : public dos::ByteSource {
 public:
  explicit WatchedSource(dos::ByteSource& source) : source_(source) {}
  dos::ReadResult read(unsigned char* buffer, std::size_t size) override {
    dos::ReadResult got = source_.read(buffer, size);
    // Kept past the call, because `take` may answer with a problem of its own that hides the
    // failed read.
    if (got.code != dos::FileError::None) failed_ = true;
    return got;
  }
  bool failed() const { return failed_; }

 private:
  dos::ByteSource& source_;
  bool failed_ = false;
};

// Locate from what the drive table found of the name.
LiveFile Located(const dos::DriveTable& drives, std::string_view dosName, dos::ResolvedName found) {
  LiveFile file;
  file.resolved = std::move(found);
  const dos::ResolvedName& resolved = file.resolved;
  file.noteResolved(dosName, resolved);
  // Each early return leaves `done` false, but the drive's lines noted above still reach the
  // caller.
  if (resolved.error != dos::FileError::None || resolved.device != dos::Device::None ||
      !resolved.drive || resolved.isFolder || resolved.outside || resolved.path.empty())
    return file;
  file.drive = resolved.drive->hostName();
  if (file.drive.empty()) return file;
  file.path = Joined(resolved.path);
  // A letter written in the name wins over the current drive: "c:foo" gives 'C', plain "foo" the
  // current letter. When that is 0, the shown name begins at the backslash.
  char letter = dosName.size() >= 2 && dosName[1] == ':'
                    ? dos::UpperCaseName(std::string(dosName.substr(0, 1)))[0]
                    : drives.currentLetter();
  file.shown = (letter ? std::string(1, letter) + ":" : std::string()) + "\\" + file.path;
  file.done = true;
  return file;
}

}  // namespace

LiveFile Locate(const dos::DriveTable& drives, std::string_view dosName) {
  return Located(drives, dosName, drives.resolve(dosName));
}

OpenedLiveFile LocateAndOpen(const dos::DriveTable& drives, std::string_view dosName) {
  dos::OpenedName found = drives.resolveAndOpen(dosName);
  OpenedLiveFile result{Located(drives, dosName, std::move(found.name)), std::move(found.opened)};
  if (!result.file.done) result.opened = {dos::FileError::NoSuchFile};  // closed: not kept
  return result;
}

std::string DosNameNow(const dos::DriveTable& drives, const std::string& drive,
                       const std::string& path) {
  auto matches = [&](const std::string& root) {
    dos::ResolvedName named = drives.resolve(root);
    return named.error == dos::FileError::None && named.drive && named.drive->hostName() == drive;
  };
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    std::string root = std::string(1, letter) + ":\\";
    if (matches(root)) return root + path;
  }
  // A current drive without a letter is out of the loop's reach, so its root is tried by a name
  // without one.
  if (drives.currentLetter() == 0 && matches("\\")) return "\\" + path;
  return "";
}

PresentTaken TakePresent(OpenedLiveFile& opened,
                         const std::function<Result(dos::ByteSource&)>& take) {
  const LiveFile& file = opened.file;
  PresentTaken taken;
  // Tested before the open result: a missing file has no open value either and would otherwise
  // count as unreadable.
  if (!file.resolved.exists) {
    taken.done = taken.missing = true;
    return taken;
  }
  if (!opened.opened.value) {
    taken.unreadable = true;
    taken.problem = file.shown + " could not be read" +
                    (opened.opened.problem.empty() ? "" : ": " + opened.opened.problem);
    return taken;
  }
  dos::ReadableFile* source = opened.opened.value.get();
  WatchedSource watched(*source);
  Result took = take(watched);
  source->close();
  taken.noteAll(took);
  taken.done = took.done;
  if (taken.done) return taken;
  // A failed read outranks the problem `take` gave, which may be no more than its consequence.
  taken.unreadable = watched.failed();
  taken.problem = taken.unreadable ? file.shown + " could not be read" : took.problem;
  return taken;
}

}  // namespace drivefiles
