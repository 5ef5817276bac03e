#pragma once
// One DOS drive, whatever holds it: a host folder, a disk image, memory.
// Errors: each operation answers with one value that holds its outcome (a DriveResult of a
// FileError or a ReplaceOutcome, an Attributes, a Hold) and, where the drive can say more, its
// `problem` line; nothing is answered through a parameter, nothing throws or ends the run.
//
// The drive table (drives.h) applies DOS's name rules and hands a drive a path of components
// from the drive's root: no ".", no "..", no empty component, no device name. The drive
// matches each component against a folder's entries without regard to case, by one rule
// whatever the spelling (the upper-case entry first, else the lower-case one, else the first
// matching entry in byte order), so that one DOS name is one host file; where nothing matches,
// the last component names a new file, which the drive names in upper case. An existing entry
// keeps its own spelling when it is replaced.
//
// Contract for every kind of drive (tests/dos/drive_contract.h checks it):
// - A file is read in blocks; no call needs the whole file in memory.
// - A file is replaced whole or not at all: a Replacement takes the new content block by
//   block and only `commit` puts it in place. Until then the old file stays as it was; of a
//   replacement that fails or is given up nothing is left on the drive.
// - A name that leads out of the drive's storage (for a folder, out of every drive folder) is,
//   as a source, a file that is not there and, as a destination, refused (AccessDenied).
// - Read-only (refused as a destination) is a file, or the folder of a new file, that may not
//   be written.
// - Where a drive can say more than an outcome does (a damaged or refused image), it gives the
//   reason in the result's `problem`, a line for the host user that names the drive's file; the
//   caller decides where that line goes. A drive that has nothing to add leaves it empty.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dos/drive_result.h"
#include "dos/file_error.h"

namespace dos {

// Components from the drive's root, e.g. {"WINDOWS", "WIN.INI"}; empty for the root itself.
using DrivePath = std::vector<std::string>;

// Tells two names of one file: equal keys are the same file, on any drives.
struct FileIdentity {
  std::string key;  // empty: no file
  bool operator==(const FileIdentity&) const = default;
};

struct Attributes {
  FileError error = FileError::None;  // NoSuchDirectory: a folder on the way isn't there
  bool exists = false;
  bool isFolder = false;
  bool readOnly = false;
  bool outside = false;   // leads out of the drive: no file to read, none to write
  FileIdentity identity;  // of an existing file or folder
  std::string problem;    // why, for the host user, where the drive can tell more than `error`
  // Where the folder holds two host names of the same DOS name: the one used, and the other.
  std::string hostName, unusedHostName;
};

// Whether a name is there and whether it is a folder: of Attributes, what a look-up of many
// names needs.
struct Existence {
  FileError error = FileError::None;
  bool exists = false;
  bool isFolder = false;
  bool outside = false;
  std::string problem;
};

// Many names looked up in one folder, found once: what attributes() would say of each name
// there, as far as Existence goes, the folder read or its names tried as few times as the
// names need. Good while nothing changes the drive.
class FolderLookUp {
 public:
  virtual ~FolderLookUp() = default;
  // `name`: one component, as attributes() takes it.
  virtual Existence find(const std::string& name) = 0;
};

// Of a read: the count of bytes, 0 at the end.
using ReadResult = DriveResult<FileError, std::size_t>;

// Bytes that come block by block.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Puts up to `size` bytes into `buffer`.
  virtual ReadResult read(unsigned char* buffer, std::size_t size) = 0;
};

// A file open for reading. Destroying it closes it.
class ReadableFile : public ByteSource {
 public:
  virtual FileError close() = 0;
};

enum class ReplaceOutcome {
  Done,
  NoSpace,
  AccessDenied,
  CreationError,
  VerifyError,
  ReadError,
  NoFreeHandle,  // the host would open no further file
};

using ReplaceResult = DriveResult<ReplaceOutcome>;
// Of copyFrom: the count of bytes copied, 0 at the source's end; none where the drive can't.
using CopyResult = DriveResult<ReplaceOutcome, std::optional<std::size_t>>;

// The new content of one file on its way in. Destroying it before `commit` succeeded leaves the
// old file as it was and removes whatever the replacement had written.
class Replacement {
 public:
  virtual ~Replacement() = default;
  virtual ReplaceOutcome write(const unsigned char* data, std::size_t size) = 0;
  // Before any write: up to `most` further bytes of `source` as they are, copied without
  // passing through the program. No count, and Done, where the drive can't (the caller streams
  // instead).
  virtual CopyResult copyFrom(ReadableFile& /*source*/, std::size_t /*most*/) { return {}; }
  // Before any write: whether `commit` will be asked to read the content back. A drive told
  // it won't need not keep what it would compare with; asked to all the same, commit fails.
  virtual void willVerify(bool /*verify*/) {}
  // Puts the new content in place of the old file; `verify` reads it back first and compares.
  // A new file gets an upper-case name; an existing one keeps its spelling, and where the
  // drive has them, its owner and permissions.
  virtual ReplaceResult commit(bool verify) = 0;
};

// Of openForReading and beginReplace: null exactly where the code is no success.
using OpenResult = Opened<ReadableFile>;
using BeginResult = DriveResult<ReplaceOutcome, std::unique_ptr<Replacement>>;

// Whether findAndOpen also looks for a second host name of the DOS name (hostName and
// unusedHostName), which costs a folder drive one more look.
enum class OtherHostName { Skipped, Sought };

// Of findAndOpen: what is at a name, as attributes() says it (`readOnly` and a second host
// name aside), and where that is an existing file that is no folder, the file open for
// reading; else `opened` is NoSuchFile and nothing was opened.
struct FoundToRead {
  Attributes found;
  OpenResult opened{FileError::NoSuchFile};
};

// Of findAndBeginReplace: what is at a name, as attributes() says it (`readOnly` and a second
// host name aside), and where that is neither a folder nor outside the drive nor the file
// `unlessSame`, its replacement begun; else `begun` is CreationError and nothing was begun.
struct FoundToReplace {
  Attributes found;
  BeginResult begun{ReplaceOutcome::CreationError};
};

struct Hold {
  enum class State { Held, HeldByAnotherRun, Failed };
  State state = State::Held;
  std::string why;  // Failed: what the host said
};

// Where a drive's image lives on the host, and which file it is there.
struct ImageFileName {
  std::string path;
  std::uint64_t device = 0, inode = 0;
};

class Drive {
 public:
  virtual ~Drive() = default;
  virtual Attributes attributes(const DrivePath& path) const = 0;
  // For the names of one folder. The default asks attributes() for each, which suits a drive
  // that keeps what it read.
  virtual std::unique_ptr<FolderLookUp> lookUpIn(const DrivePath& folder) const;
  // A regular file: a folder gives AccessRefused, a missing one NoSuchFile.
  virtual OpenResult openForReading(const DrivePath& path) const = 0;
  // No replacement when the file can't be replaced (read-only, a folder, no folder).
  virtual BeginResult beginReplace(const DrivePath& path) const = 0;
  // attributes() and openForReading() in one, for a drive that can find the name once for
  // both. The default asks the two in turn.
  virtual FoundToRead findAndOpen(const DrivePath& path, OtherHostName /*other*/) const {
    FoundToRead result{attributes(path)};
    const Attributes& found = result.found;
    if (found.error == FileError::None && !found.outside && found.exists && !found.isFolder)
      result.opened = openForReading(path);
    return result;
  }
  // attributes() and beginReplace() in one, likewise; `unlessSame` (empty: none) is a file
  // that the name must not be for the replacement to begin.
  virtual FoundToReplace findAndBeginReplace(const DrivePath& path,
                                             const FileIdentity& unlessSame) const {
    FoundToReplace result{attributes(path)};
    const Attributes& found = result.found;
    bool same = found.exists && !unlessSame.key.empty() && found.identity == unlessSame;
    if (found.error == FileError::None && !found.outside && !found.isFolder && !same)
      result.begun = beginReplace(path);
    return result;
  }
  // Removes the file itself (a link, not what it leads to); never a folder or a read-only
  // file. A kind of drive that can't remove a file safely keeps the default: refused.
  virtual FileResult remove(const DrivePath& path) const;
  // Puts on disk the folder entries that replacements in the folder of `path` made, where the
  // drive leaves that to its caller (DriveOptions::foldersFlushedByCaller); else nothing.
  virtual void flushFolderOf(const DrivePath& /*path*/) const {}
  // True when the file `path` of the drive's root, spelled as this program itself writes it, is
  // surely not there, found without listing the root: a name matched without regard to case
  // is otherwise proved absent only by reading the whole folder. False where unsure.
  virtual bool absentAsSpelled(const DrivePath& /*path*/) const { return false; }
  // What the drive keeps of what it read may be out of date: a command of this run has run.
  virtual void forgetWhatWasRead() const {}
  // Keeps other runs from changing this drive until the process ends (an advisory lock that
  // runs of this program honour); says at once when another run holds it.
  virtual Hold holdForThisRun() const = 0;
  // The disk image file that the drive is kept in; none for other kinds of drive.
  virtual std::optional<ImageFileName> imageFile() const { return std::nullopt; }
  // Another program holds a lock on the drive's storage that a write would conflict with.
  virtual bool lockedByAnother() const { return false; }
  // What the host knows the drive by, the same from run to run: "folder /real/path", or
  // "image /real/path.img @ offset" for the file system at that offset of an image. Empty for
  // a drive the host does not keep.
  virtual std::string hostName() const { return ""; }
};

}  // namespace dos
