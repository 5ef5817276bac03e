#include "dos/image_drive.h"

#include <cerrno>
#include <cstdio>

#include "dos/intent_record.h"

namespace dos {

std::unique_ptr<ImageDrive> ImageDrive::Open(const std::string& value, std::string& problem) {
  std::unique_ptr<ImageFile> image = ImageFile::Open(value, problem);
  if (!image) return nullptr;
  std::string path = image->path();
  std::unique_ptr<FatVolume> volume = FatVolume::Open(std::move(image), problem);
  if (!volume) {
    problem = path + " " + problem;
    return nullptr;
  }
  std::unique_ptr<ImageDrive> drive(new ImageDrive(std::move(volume)));
  drive->recordPath_ = IntentRecordPath(path);
  std::string why;
  if (!SettleInterruptedChange(*drive->volume_, drive->recordPath_, why))
    ReportImageProblem(path + " " + why);  // still readable: every file is old or new
  drive->volume_->image().unlock();
  return drive;
}

void ImageDrive::note(const std::string& why) {
  problem_ = why.empty() ? std::string() : volume_->image().path() + " " + why;
  if (!problem_.empty()) ReportImageProblem(problem_);
}

std::string ImageDrive::NameOf(const FatEntry& entry) {
  return entry.longName.empty() ? entry.shortName : entry.longName;
}

ImageDrive::Found ImageDrive::find(const std::vector<std::string>& components) {
  Found found;
  found.folder = RootFolder(*volume_);
  if (components.empty()) {
    found.exists = found.isFolder = true;
    return found;
  }
  std::string why;
  for (std::size_t i = 0; i + 1 < components.size(); ++i) {
    std::optional<FatEntry> entry = FindEntry(*volume_, found.folder, components[i], why);
    if (!entry || !entry->isFolder()) {
      note(why);
      found.error = why.empty() ? FileError::NoSuchDirectory : FileError::DeviceFault;
      return found;
    }
    found.folder = FolderOf(*volume_, *entry);
  }
  found.name = components.back();
  found.entry = FindEntry(*volume_, found.folder, found.name, why);
  if (!why.empty()) {
    note(why);
    found.error = FileError::DeviceFault;
    return found;
  }
  if (found.entry) {
    found.exists = true;
    found.isFolder = found.entry->isFolder();
    found.readOnly = found.entry->readOnly() || !volume_->image().writable();
  }
  return found;
}

std::unique_ptr<FatFileReader> ImageDrive::openForReading(const Found& found, FileError& error) {
  if (!found.exists || !found.entry) {
    error = found.isFolder ? FileError::AccessRefused : FileError::NoSuchFile;
    return nullptr;
  }
  if (found.isFolder) {
    error = FileError::AccessRefused;
    return nullptr;
  }
  std::string why;
  std::unique_ptr<FatFileReader> reader = FatFileReader::Open(*volume_, *found.entry, why);
  if (!reader) {
    note(why);
    error = FileError::DeviceFault;
    return nullptr;
  }
  error = FileError::None;
  return reader;
}

ReplaceOutcome ImageDrive::replace(const Found& found, const BlockSource& content, bool verify) {
  if (found.error != FileError::None) return ReplaceOutcome::CreationError;
  if (found.exists && !volume_->image().writable()) return ReplaceOutcome::AccessDenied;
  WriteTarget target{found.folder, found.entry, found.name};
  std::string why;
  ReplaceOutcome outcome = WriteFile(*volume_, recordPath_, target, content, verify, why);
  note(why);
  return outcome;
}

void ReportImageProblem(const std::string& line) {
  std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, line.c_str());
}

}  // namespace dos
