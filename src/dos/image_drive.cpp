#include "dos/image_drive.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <utility>

#include "dos/fat_directory.h"
#include "dos/fat_file_reader.h"
#include "dos/fat_file_writer.h"
#include "dos/intent_record.h"

namespace dos {

namespace {

// "\WINDOWS\WIN.INI" as DOS writes it, for host lines.
std::string DosPath(const DrivePath& path) {
  std::string text;
  for (const std::string& component : path) text += "\\" + component;
  return text.empty() ? "\\" : text;
}

class ImageReadableFile : public ReadableFile {
 public:
  ImageReadableFile(const ImageDrive& drive, std::unique_ptr<FatFileReader> reader)
      : drive_(drive), reader_(std::move(reader)) {}
  ReadResult read(unsigned char* buffer, std::size_t size) override {
    ReadResult result = reader_->read(buffer, size);
    if (!result.problem.empty()) result.problem = drive_.problem(result.problem);
    return result;
  }
  FileError close() override { return FileError::None; }

 private:
  const ImageDrive& drive_;
  std::unique_ptr<FatFileReader> reader_;
};

class ImageReplacement : public Replacement {
 public:
  ImageReplacement(const ImageDrive& drive, std::unique_ptr<FatFileWriter> writer)
      : drive_(drive), writer_(std::move(writer)) {}
  ReplaceOutcome write(const unsigned char* data, std::size_t size) override {
    return writer_->write(data, size);
  }
  ReplaceResult commit(bool verify) override {
    ReplaceResult result = writer_->commit(verify);
    if (!result.problem.empty()) result.problem = drive_.problem(result.problem);
    return result;
  }

 private:
  const ImageDrive& drive_;
  std::unique_ptr<FatFileWriter> writer_;
};

}  // namespace

// What a path leads to on the image. Where the image is damaged on the way, the problem names
// the image and the path.
struct ImageDrive::Found {
  FileError code = FileError::None;
  FatFolder folder;               // the folder that holds it
  std::optional<FatEntry> entry;  // none for the root folder or a file not there
  std::string problem;
};

ImageDrive::Found ImageDrive::find(const DrivePath& path) const {
  FatFolderIndex* kept = whatIsKept();  // with it, folders are looked up in what it keeps
  FatVolume& volume = *volume_;
  auto findEntry = [&](FatFolder folder, std::string_view component) {
    return kept ? kept->find(volume, folder, component) : FindEntry(volume, folder, component);
  };
  Found found;
  found.folder = RootFolder(volume);
  for (std::size_t i = 0; i + 1 < path.size(); ++i) {
    FoundEntry entry = findEntry(found.folder, path[i]);
    if (entry.code != FileError::None) {
      found.code = entry.code;
      found.problem = problem(entry.problem, path);
      return found;
    }
    if (!entry.value || !entry.value->isFolder()) {
      found.code = FileError::NoSuchDirectory;
      return found;
    }
    found.folder = FolderOf(volume, *entry.value);
  }
  if (!path.empty()) {
    FoundEntry entry = findEntry(found.folder, path.back());
    if (entry.code != FileError::None) {
      found.code = entry.code;
      found.problem = problem(entry.problem, path);
      return found;
    }
    found.entry = std::move(entry.value);
  }
  return found;
}

bool NamesAnImage(const std::string& value) {
  struct stat info {};
  return stat(SplitImageName(value).path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

Opened<ImageDrive> ImageDrive::Open(const std::string& value, const DriveOptions& options) {
  Opened<ImageFile> image = ImageFile::Open(value);
  if (!image.value) return {image.code, nullptr, std::move(image.problem)};
  std::string path = image.value->path();
  Opened<FatVolume> volume = FatVolume::Open(std::move(image.value));
  if (!volume.value) return {volume.code, nullptr, path + " " + volume.problem};
  Opened<ImageDrive> result{FileError::None, std::unique_ptr<ImageDrive>(
                                                 new ImageDrive(std::move(volume.value), options))};
  ImageDrive* drive = result.value.get();
  int partition = drive->volume_->image().partition();
  drive->recordPath_ = IntentRecordPath(path, partition);
  // A record left in another place (by an earlier version, or before a hard link was made or
  // removed) is moved to this one, or, where it can't be, settled where it lies.
  std::string settleFrom = drive->recordPath_;
  if (!IntentPending(drive->recordPath_))
    for (const std::string& earlier : EarlierIntentRecordPaths(path, partition))
      if (IntentPending(earlier)) {
        settleFrom = ::rename(earlier.c_str(), drive->recordPath_.c_str()) == 0 ? drive->recordPath_
                                                                                : earlier;
        break;
      }
  // A record while another process holds the image's lock is that process's change in hand.
  if (!drive->lockedByAnother())
    if (FileResult settled = SettleInterruptedChange(*drive->volume_, settleFrom, true);
        settled.code != FileError::None)
      result.problem = drive->problem(settled.problem);  // still readable: every file is old or new
  drive->volume_->image().unlock();
  return result;
}

ImageDrive::ImageDrive(std::unique_ptr<FatVolume> volume, DriveOptions options)
    : volume_(std::move(volume)),
      options_(std::move(options)),
      hold_(std::make_unique<ImageHold>()),
      read_(std::make_unique<FatFolderIndex>()) {}

ImageDrive::~ImageDrive() = default;

// While the run holds the image, only this process and the commands it runs change it, and
// forgetWhatWasRead() follows each command; another program's write changes the file's times.
// Otherwise each call reads afresh.
FatFolderIndex* ImageDrive::whatIsKept() const {
  bool held = hold_->held();
  std::string stamp = held ? volume_->image().stamp() : "";
  if (read_->keptAt(stamp)) return read_.get();
  volume_->forgetTable();
  if (!held) return nullptr;
  // A copy of the run that wrote one entry and nothing else since says so in its record.
  if (IntentsLoaded last = LoadIntentRecords(recordPath_); last.value.size() == 1) {
    const IntentRecord& r = last.value.front();
    if (r.grownCluster == 0 && !r.handedFrom.empty() && StampOfNote(r.handed) == stamp)
      read_->changed(*volume_, r.handedFrom, stamp, r.entryLocation, &r.newEntry);
  }
  return read_.get();
}

Hold ImageDrive::holdForThisRun() const {
  bool had = hold_->held();
  Hold hold = hold_->take(volume_->image());
  // A change handed over by a run that ended before it finished it: no other run is going on.
  if (!had && hold.state == Hold::State::Held && !lockedByAnother()) {
    SettleInterruptedChange(*volume_, recordPath_);  // what fails is met again by the first copy
    volume_->image().unlock();
  }
  return hold;
}

void ImageDrive::flushFolderOf(const DrivePath& /*path*/) const {
  whatIsKept();  // caught up with the command while its record tells what it wrote
  std::string before = volume_->image().stamp();
  bool foldersKept = false;
  // A failure leaves the record for the run's next change or the next run to settle.
  FinishHandedChange(*volume_, recordPath_, &foldersKept);
  volume_->image().unlock();
  if (foldersKept) read_->changed(*volume_, before, volume_->image().stamp());
}

std::optional<ImageFileName> ImageDrive::imageFile() const {
  const ImageFile& image = volume_->image();
  return ImageFileName{image.path(), image.device(), image.inode()};
}

// Asks through the image's own handle, so a lock this drive took with it doesn't count as
// another's.
bool ImageDrive::lockedByAnother() const {
  return !OtherLockHolder(volume_->image().handle()).empty();
}

// Resolves links so that different names of one image give the same text, as in "image
// /disks/c.img @ 32256". If realpath fails, the path is used as it was given.
std::string ImageDrive::hostName() const {
  const ImageFile& image = volume_->image();
  char* real = ::realpath(image.path().c_str(), nullptr);
  std::string path = real ? real : image.path();
  std::free(real);
  return "image " + path + " @ " + std::to_string(image.offset());
}

std::string ImageDrive::problem(const std::string& why) const {
  return volume_->image().path() + " " + why;
}

// Gives lines of the form "<image path> <why> (at \WINDOWS\WIN.INI)".
std::string ImageDrive::problem(const std::string& why, const DrivePath& at) const {
  return problem(why + " (at " + DosPath(at) + ")");
}

Attributes ImageDrive::attributes(const DrivePath& path) const {
  return attributesOf(path, find(path));
}

Attributes ImageDrive::attributesOf(const DrivePath& path, const Found& found) const {
  Attributes result;
  result.error = found.code;
  result.problem = found.problem;
  if (found.code != FileError::None) return result;
  const std::optional<FatEntry>& entry = found.entry;
  std::string image = "image:" + std::to_string(volume_->image().device()) + ":" +
                      std::to_string(volume_->image().inode()) + ":" +
                      std::to_string(volume_->image().offset()) + ":";
  if (path.empty()) {
    result.exists = result.isFolder = true;
    result.identity.key = image + "root";
  } else if (entry) {
    result.exists = true;
    result.isFolder = entry->isFolder();
    result.readOnly = entry->readOnly() || !volume_->image().writable();
    result.identity.key = image + std::to_string(entry->location);
  } else {
    result.readOnly = !volume_->image().writable();
  }
  return result;
}

OpenResult ImageDrive::openForReading(const DrivePath& path) const {
  return openFound(path, find(path));
}

OpenResult ImageDrive::openFound(const DrivePath& path, const Found& found) const {
  if (found.code != FileError::None) return {found.code, nullptr, found.problem};
  const std::optional<FatEntry>& entry = found.entry;
  OpenResult result;
  if (path.empty() || (entry && entry->isFolder())) {
    result.code = FileError::AccessRefused;
    return result;
  }
  if (!entry) {
    result.code = FileError::NoSuchFile;
    return result;
  }
  FatFileOpened reader = FatFileReader::Open(*volume_, *entry);
  if (!reader.value) {
    result.problem = problem(reader.problem, path);
    result.code = reader.code;
    return result;
  }
  result.value = std::make_unique<ImageReadableFile>(*this, std::move(reader.value));
  return result;
}

BeginResult ImageDrive::beginReplace(const DrivePath& path) const {
  return beginReplaceOfFound(path, find(path));
}

BeginResult ImageDrive::beginReplaceOfFound(const DrivePath& path, const Found& found) const {
  if (found.code != FileError::None || path.empty())
    return {ReplaceOutcome::CreationError, nullptr, found.problem};
  BeginResult result;
  if (!volume_->image().writable()) {
    result.problem = problem("is read-only on the host");
    result.code = ReplaceOutcome::AccessDenied;
    return result;
  }
  WriterBegun begun = FatFileWriter::Begin(*volume_, recordPath_,
                                           {found.folder, found.entry, path.back()}, options_);
  result.code = begun.code;
  if (!begun.problem.empty()) result.problem = problem(begun.problem, path);
  if (begun.value) result.value = std::make_unique<ImageReplacement>(*this, std::move(begun.value));
  return result;
}

// A FAT folder holds one spelling of a name: there is no other to seek.
FoundToRead ImageDrive::findAndOpen(const DrivePath& path, OtherHostName /*other*/) const {
  Found found = find(path);
  FoundToRead result{attributesOf(path, found)};
  const Attributes& at = result.found;
  if (at.error == FileError::None && !at.outside && at.exists && !at.isFolder)
    result.opened = openFound(path, found);
  return result;
}

FoundToReplace ImageDrive::findAndBeginReplace(const DrivePath& path,
                                               const FileIdentity& unlessSame) const {
  Found found = find(path);
  FoundToReplace result{attributesOf(path, found)};
  const Attributes& at = result.found;
  bool same = at.exists && !unlessSame.key.empty() && at.identity == unlessSame;
  if (at.error == FileError::None && !at.outside && !at.isFolder && !same)
    result.begun = beginReplaceOfFound(path, found);
  return result;
}

FileResult ImageDrive::remove(const DrivePath& path) const {
  Found found = find(path);
  if (found.code != FileError::None) return {found.code, {}, std::move(found.problem)};
  const std::optional<FatEntry>& entry = found.entry;
  FileResult result;
  if (!entry) {
    result.code = FileError::NoSuchFile;
    return result;
  }
  if (!volume_->image().writable()) {
    result.code = FileError::AccessRefused;
    return result;
  }
  FileResult removed = RemoveFile(*volume_, recordPath_, *entry, options_);
  result.code = removed.code;
  if (!removed.problem.empty()) result.problem = problem(removed.problem, path);
  return result;
}

}  // namespace dos
