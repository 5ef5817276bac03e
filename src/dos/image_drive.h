#pragma once
// A drive kept in a FAT disk image on the host, read and written by our own FAT layer.

#include <memory>
#include <string>

#include "dos/drive.h"
#include "dos/drive_options.h"
#include "dos/fat_volume.h"

namespace dos {

class ImageDrive : public Drive {
 public:
  // `value` is the image's host path, with ":N" for partition N of an MBR table. No drive, and
  // the host line why, when it can't be a drive. A change that a kill cut short is settled
  // here, before anything is read; where that fails the drive still opens (every file is old
  // or new) and the problem says so.
  static Opened<ImageDrive> Open(const std::string& value, const DriveOptions& options = {});
  ~ImageDrive() override;

  Attributes attributes(const DrivePath& path) const override;
  OpenResult openForReading(const DrivePath& path) const override;
  BeginResult beginReplace(const DrivePath& path) const override;
  FileResult remove(const DrivePath& path) const override;
  // A lock (flock) on the image file of its own, apart from the fcntl locks that emulators
  // and our copies take while they write.
  Hold holdForThisRun() const override;
  std::optional<ImageFileName> imageFile() const override;
  bool lockedByAnother() const override;
  std::string hostName() const override;
  void forgetWhatWasRead() const override { keptAt_.clear(); }

  const ImageFile& image() const { return volume_->image(); }
  // A host line about the image: its path in front, and the file or folder it was at.
  std::string problem(const std::string& why) const;
  std::string problem(const std::string& why, const DrivePath& at) const;

 private:
  ImageDrive(std::unique_ptr<FatVolume> volume, DriveOptions options)
      : volume_(std::move(volume)), options_(std::move(options)) {}
  // Another program (vorlcmd, under vorlset) may have changed the FAT since it was read.
  void forgetCachedTable() const;
  std::unique_ptr<FatVolume> volume_;
  DriveOptions options_;
  std::string recordPath_;
  mutable int held_ = -1;       // the image file, locked while the run holds the drive
  mutable std::string keptAt_;  // the image's stamp when what is kept was read afresh
};

// Whether VORLANE_DRIVE_<L>'s value names a disk image (a regular file, maybe with ":N").
bool NamesAnImage(const std::string& value);

}  // namespace dos
