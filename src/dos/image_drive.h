#pragma once
// A drive kept in a FAT disk image on the host, read and written by our own FAT layer.

#include <memory>
#include <string>

#include "dos/drive.h"
#include "dos/drive_options.h"
#include "dos/fat_folder_index.h"
#include "dos/fat_volume.h"
#include "dos/image_hold.h"

namespace dos {

class ImageDrive : public Drive {
 public:
  // `value` is the image's host path, with ":N" for partition N of an MBR table. No drive, and
  // the host line why, when it can't be a drive. A change that a kill cut short is settled
  // here, before anything is read; where that fails the drive still opens (every file is old
  // or new) and the problem says so. One that a run handed over waits for the hold.
  static Opened<ImageDrive> Open(const std::string& value, const DriveOptions& options = {});
  ~ImageDrive() override;

  Attributes attributes(const DrivePath& path) const override;
  OpenResult openForReading(const DrivePath& path) const override;
  BeginResult beginReplace(const DrivePath& path) const override;
  // Each finds the name once for both of its parts: a folder of thousands is read once.
  FoundToRead findAndOpen(const DrivePath& path, OtherHostName other) const override;
  FoundToReplace findAndBeginReplace(const DrivePath& path,
                                     const FileIdentity& unlessSame) const override;
  FileResult remove(const DrivePath& path) const override;
  // The run's last change to the image reaches the disk (its copies hand that over to us).
  void flushFolderOf(const DrivePath& path) const override;
  // Also settles a change that a run handed over and never finished.
  Hold holdForThisRun() const override;
  std::optional<ImageFileName> imageFile() const override;
  bool lockedByAnother() const override;
  std::string hostName() const override;
  void forgetWhatWasRead() const override { read_->forget(); }

  const ImageFile& image() const { return volume_->image(); }
  // A host line about the image: its path in front, and the file or folder it was at.
  std::string problem(const std::string& why) const;
  std::string problem(const std::string& why, const DrivePath& at) const;

 private:
  ImageDrive(std::unique_ptr<FatVolume> volume, DriveOptions options);
  // What a path leads to, found once for each call that needs it.
  struct Found;
  Found find(const DrivePath& path) const;
  Attributes attributesOf(const DrivePath& path, const Found& found) const;
  OpenResult openFound(const DrivePath& path, const Found& found) const;
  BeginResult beginReplaceOfFound(const DrivePath& path, const Found& found) const;
  // Another program (vorlcmd, under vorlset) may have changed the FAT and the folders since
  // they were read: what is kept of them, or nullptr when each call reads afresh.
  FatFolderIndex* whatIsKept() const;
  std::unique_ptr<FatVolume> volume_;
  DriveOptions options_;
  std::unique_ptr<ImageHold> hold_;
  std::unique_ptr<FatFolderIndex> read_;  // kept at the image's stamp, only while held
  std::string recordPath_;
};

// Whether VORLANE_DRIVE_<L>'s value names a disk image (a regular file, maybe with ":N").
bool NamesAnImage(const std::string& value);

}  // namespace dos
