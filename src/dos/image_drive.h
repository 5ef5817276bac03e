#pragma once
// A drive kept in a FAT disk image on the host.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dos/fat_directory.h"
#include "dos/fat_file_reader.h"
#include "dos/fat_file_writer.h"
#include "dos/file_error.h"

namespace dos {

class ImageDrive {
 public:
  // `value` is the image's host path, optionally with ":N" for partition N. nullptr with
  // `problem` (a host line) when it can't be a drive. A change that a kill cut short is
  // settled here, before anything is read.
  static std::unique_ptr<ImageDrive> Open(const std::string& value, std::string& problem);

  struct Found {
    FileError error = FileError::None;
    bool exists = false;
    bool isFolder = false;
    bool readOnly = false;
    FatFolder folder;               // the folder that holds it
    std::optional<FatEntry> entry;  // none for the root folder or a file not there
    std::string name;               // the last component as typed
  };
  // `components` are the names of the path from the root; none is the root folder.
  Found find(const std::vector<std::string>& components);
  std::unique_ptr<FatFileReader> openForReading(const Found& found, FileError& error);
  ReplaceOutcome replace(const Found& found, const BlockSource& content, bool verify);

  // The name the entry has on the image (its long name where it has one).
  static std::string NameOf(const FatEntry& entry);
  const ImageFile& image() const { return volume_->image(); }
  // The host line of the last failure that DOS's messages can't tell, or empty.
  const std::string& problem() const { return problem_; }

 private:
  explicit ImageDrive(std::unique_ptr<FatVolume> volume) : volume_(std::move(volume)) {}
  void note(const std::string& why);
  std::unique_ptr<FatVolume> volume_;
  std::string recordPath_;
  std::string problem_;
};

// Writes a host line about an image to standard error.
void ReportImageProblem(const std::string& line);

}  // namespace dos
