#pragma once
// The drive table: drive letters, the current drive and directory, and DOS names resolved on
// them. Everything above it reaches files only through the table and the Drive interface.

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dos/drive.h"
#include "dos/drive_options.h"
#include "dos/file_error.h"
#include "dos/upper_case.h"

namespace dos {

struct FolderDrives;

// DOS's devices are no files: NUL reads empty and swallows what is written; the others
// (CON, AUX, PRN, COM1..COM4, LPT1..LPT3, KYBD:, SCRN:, ...) open nothing on this host.
enum class Device { None, Null, Other };

struct ResolvedName : Attributes {
  Device device = Device::None;
  std::string deviceName;        // the device's name in upper case, e.g. "COM1"
  const Drive* drive = nullptr;  // with `path`, where the name leads when it is no device
  DrivePath path;
};

// A name resolved and, where it is a file to read, opened: the drive asked once for both.
struct OpenedName {
  ResolvedName name;
  OpenResult opened{FileError::NoSuchFile};  // as Drive::findAndOpen gives it
};

// A name resolved and, where it can be, its replacement begun: the drive asked once.
struct BegunName {
  ResolvedName name;
  BeginResult begun{ReplaceOutcome::CreationError};  // as Drive::findAndBeginReplace gives it
};

class DriveTable {
 public:
  // Drive letters from VORLANE_DRIVE_<LETTER> (else VORLANE_DOSBOX_CONF's DOSBox files): a
  // folder, or a regular file that is a FAT disk image ("disk.img:2": its partition 2). The
  // current drive and directory from VORLANE_CURRENT ("C:\\VORLANE"), else from the host's
  // working directory. Lines for the host user about images that are no drive, or that are
  // drives with something wrong, go to `problems`. Every drive is made with `options`.
  static DriveTable FromEnvironment(std::vector<std::string>& problems,
                                    const DriveOptions& options = {});
  // Folder drives: `roots` maps upper-case letters to host folders (a missing folder is no
  // drive); `workingDirectory` is a host folder.
  DriveTable(const std::map<char, std::string>& roots, const std::string& workingDirectory,
             const DriveOptions& options = {});
  // Any drives by letter; letter 0 is a current drive that has no letter.
  DriveTable(std::map<char, std::shared_ptr<const Drive>> drives, char currentLetter,
             DrivePath currentDirectory = {});

  ResolvedName resolve(std::string_view dosName) const;
  // Where the name leads (its device, or its drive and path) or its error, without asking the
  // drive anything: of Attributes only `error` is set.
  ResolvedName place(std::string_view dosName) const;
  // Results, and their `problem`, as a drive gives them (drive.h).
  // The NUL device reads as an empty file; another device gives NoSuchDrive.
  OpenResult openForReading(const ResolvedName& name) const;
  // The NUL device takes everything and keeps nothing; another device gives CreationError.
  BeginResult beginReplace(const ResolvedName& name) const;
  // resolve() with openForReading(), where the name is an existing file or NUL; a second host
  // name of it is looked for only where `other` asks.
  OpenedName resolveAndOpen(std::string_view dosName,
                            OtherHostName other = OtherHostName::Skipped) const;
  // resolve() with beginReplace(), where the name is no folder, leads nowhere outside, and is
  // not the file `unlessSame` (none where its key is empty); NUL takes everything.
  BegunName resolveAndBeginReplace(std::string_view dosName,
                                   const FileIdentity& unlessSame = {}) const;
  bool sameFile(const ResolvedName& a, const ResolvedName& b) const;
  // A device is never removed (AccessRefused).
  FileResult remove(const ResolvedName& name) const;
  // A small file replaced from what is already in memory: beginReplace, one write, commit.
  ReplaceResult replaceFile(const ResolvedName& name, std::string_view content, bool verify) const;

  // The folder that holds `name` reaches the disk (Drive::flushFolderOf).
  void flushFolderOf(const ResolvedName& name) const;
  // Every drive lets go of what it kept of what it read (Drive::forgetWhatWasRead).
  void forgetWhatWasRead() const;

  char currentLetter() const { return currentLetter_; }  // 0: the current drive has no letter
  const DrivePath& currentDirectory() const { return currentDirectory_; }
  // Makes "C:\\DIR" the current drive and directory; ignored without an existing drive.
  void setCurrent(std::string_view dosName);

 private:
  explicit DriveTable(FolderDrives folders);
  std::map<char, std::shared_ptr<const Drive>> drives_;
  char currentLetter_ = 0;  // 0: the current drive has no letter
  DrivePath currentDirectory_;
};

struct NameExistence : Existence {
  Device device = Device::None;
};

// Whether many DOS names are there, as resolve() finds them, when most of them lie in a few
// folders: each folder is found once and asked through one Drive::lookUpIn for all its names.
// For a while in which nothing changes the drives.
class NameLookUps {
 public:
  explicit NameLookUps(const DriveTable& drives) : drives_(drives) {}
  NameExistence find(std::string_view dosName);

 private:
  // Null where the folder is surely not there.
  FolderLookUp* folderOf(const Drive* drive, const DrivePath& path);
  const DriveTable& drives_;
  std::map<const Drive*, std::map<DrivePath, std::unique_ptr<FolderLookUp>>> folders_;
};

}  // namespace dos
