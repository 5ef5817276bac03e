/*
 * Turns DOS names into a drive and a path on it, and hands file operations to that drive.
 * DriveTable::place does the parsing for resolve, the combined resolve-and-open calls and
 * NameLookUps; devices and names that lead to no drive are answered here, before a drive is asked.
 * FromEnvironment fills the table from folders and disk images. Results carry plain pointers to
 * drives the table shares, so they must not be used after those drives are gone.
 */
#include "dos/drives.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <optional>

#include "dos/dosbox_config.h"
#include "dos/drive_variable.h"
#include "dos/folder_drive.h"
#include "dos/image_drive.h"

namespace dos {

namespace {

constexpr std::size_t kLongestFullPath = 129;
constexpr std::string_view kForbiddenCharacters = "\"+,;<=>[]|";
// Names of five or more characters whose fifth is a colon.
constexpr std::string_view kColonDevices[] = {"KYBD", "SCRN", "CONS", "COM1", "COM2",
                                              "LPT1", "LPT2", "LPT3", "PIPE"};
// Devices in any folder, with or without a colon or an extension.
constexpr std::string_view kDevices[] = {"NUL",  "CON",  "AUX",  "PRN",  "COM1", "COM2",
                                         "COM3", "COM4", "LPT1", "LPT2", "LPT3"};

struct DeviceName {
  Device device = Device::None;
  std::string name;
};

// Tells by the name alone whether it means a device; the answer carries the spelling of the
// tables, not the caller's. "C:\DIR\NUL.TXT" is cut to "NUL.TXT", then to "NUL", and gives
// Device::Null.
DeviceName DeviceOf(std::string_view name) {
  // Whatever follows the colon is ignored, so "COM1:9600" is COM1. The steps further down would
  // keep "9600" in the name and find no device.
  if (name.size() >= 5 && name[4] == ':')
    for (std::string_view device : kColonDevices)
      if (SameName(name.substr(0, 4), device)) return {Device::Other, std::string(device)};
  std::size_t cut = name.find_last_of("\\/");
  // In "C:NUL" no separator ends the drive part, so its colon does: a cut at 1 leaves "NUL".
  if (cut == std::string_view::npos && name.size() >= 2 && name[1] == ':') cut = 1;
  std::string_view last = cut == std::string_view::npos ? name : name.substr(cut + 1);
  if (!last.empty() && last.back() == ':') last.remove_suffix(1);
  last = last.substr(0, last.find('.'));
  for (std::string_view device : kDevices)
    if (SameName(last, device))
      return {device == "NUL" ? Device::Null : Device::Other, std::string(device)};
  return {};
}

// Wildcards and control characters are refused too. A colon may stand only at index 1, after a
// drive letter; place checks that the letter is one.
bool HasForbiddenCharacter(std::string_view name) {
  for (std::size_t i = 0; i < name.size(); ++i) {
    // Unsigned, so that bytes from 128 up don't turn negative and count as control characters
    // below.
    unsigned char c = static_cast<unsigned char>(name[i]);
    if (c < 32 || c == '*' || c == '?' ||
        kForbiddenCharacters.find(static_cast<char>(c)) != std::string_view::npos)
      return true;
    if (c == ':' && i != 1) return true;
  }
  return false;
}

// Applies one component to the path; false when the component is malformed.
bool ApplyComponent(DrivePath& path, std::string component) {
  std::size_t dots = std::count(component.begin(), component.end(), '.');
  if (component == ".") return true;
  if (component == "..") {
    if (path.empty()) return false;  // climbs above the root
    path.pop_back();
    return true;
  }
  // Callers skip empty components, so front() and back() have a character to read. "A.B.C" has two
  // dots and is refused, as is ".A". What passes has at most one dot, not in front, so dropping a
  // final dot still leaves a name.
  if (component.front() == '.' || dots > 1) return false;
  if (component.back() == '.') component.pop_back();  // "NAME." is NAME, as under DOS
  path.push_back(std::move(component));
  return true;
}

class EmptyFile : public ReadableFile {
 public:
  ReadResult read(unsigned char*, std::size_t) override { return {}; }
  FileError close() override { return FileError::None; }
};

class Discarding : public Replacement {
 public:
  ReplaceOutcome write(const unsigned char*, std::size_t) override { return ReplaceOutcome::Done; }
  ReplaceResult commit(bool) override { return {}; }
};

}  // namespace

// Sorts the configured places into images and folders, makes the folder drives from what is left
// in `roots`, then adds the images, and sets the current directory last. An image that can't be
// opened costs a line in `problems`, not the whole table.
DriveTable DriveTable::FromEnvironment(std::vector<std::string>& problems,
                                       const DriveOptions& options) {
  std::map<char, std::string> roots = DrivePlaces();
  AddDosboxDrives(roots);
  // A regular file is a disk image; its letter leaves the folders.
  std::map<char, std::shared_ptr<const Drive>> images;
  // No step in the loop's head: erase below already returns the next entry, and the folder case
  // advances by itself.
  for (auto entry = roots.begin(); entry != roots.end();) {
    auto [letter, value] = *entry;
    // A folder, as most drives are, is known by one look.
    struct stat info {};
    // A failed stat doesn't settle the matter: "disk.img:2" is no host path as it stands, yet may
    // name a partition of an image, so NamesAnImage is asked next.
    bool folder = stat(value.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
    if (folder || !NamesAnImage(value)) {
      ++entry;
      continue;
    }
    if (Opened<ImageDrive> image = ImageDrive::Open(value, options); image.value) {
      images[letter] = std::move(image.value);
      if (!image.problem.empty()) problems.push_back(image.problem);
    } else {
      problems.push_back("drive " + std::string(1, letter) + ": " + image.problem);
    }
    // Erased whether or not the image opened, so that MakeFolderDrives never gets an image's path
    // as a folder.
    entry = roots.erase(entry);
  }
  std::string working = WorkingFolder();
  DriveTable table(
      MakeFolderDrives(roots, working, options.foldersFlushedByCaller, working.front() == '/'));
  for (auto& [letter, image] : images) table.drives_[letter] = std::move(image);
  // Only after the images are in the table: setCurrent ignores a letter without a drive, so a
  // current directory on an image would be lost if this came earlier.
  if (const char* current = std::getenv("VORLANE_CURRENT")) table.setCurrent(current);
  return table;
}

// The path is built aside and stored at the end, so a malformed name leaves the current drive and
// directory as they were. It is counted from the root even without a leading separator: "C:DIR"
// and "C:\DIR" give the same. Whether the directory exists is not checked.
void DriveTable::setCurrent(std::string_view dosName) {
  if (dosName.size() < 2 || dosName[1] != ':') return;
  char letter = UpperAscii(dosName[0]);
  if (!drives_.count(letter)) return;
  DrivePath path;
  std::size_t start = 2;
  while (start <= dosName.size()) {
    std::size_t end = dosName.find_first_of("\\/", start);
    if (end == std::string_view::npos) end = dosName.size();
    if (end > start && !ApplyComponent(path, std::string(dosName.substr(start, end - start))))
      return;
    start = end + 1;
  }
  currentLetter_ = letter;
  currentDirectory_ = std::move(path);
}

// Of `options` only foldersFlushedByCaller has an effect here.
DriveTable::DriveTable(const std::map<char, std::string>& roots,
                       const std::string& workingDirectory, const DriveOptions& options)
    : DriveTable(MakeFolderDrives(roots, workingDirectory, options.foldersFlushedByCaller)) {}

DriveTable::DriveTable(FolderDrives folders)
    : drives_(std::move(folders.drives)),
      currentLetter_(folders.currentLetter),
      currentDirectory_(std::move(folders.currentDirectory)) {}

DriveTable::DriveTable(std::map<char, std::shared_ptr<const Drive>> drives, char currentLetter,
                       DrivePath currentDirectory)
    : drives_(std::move(drives)),
      currentLetter_(currentLetter),
      currentDirectory_(std::move(currentDirectory)) {}

ResolvedName DriveTable::place(std::string_view name) const {
  ResolvedName result;
  // Devices come before every other check, so "Z:\NUL" is NUL even when there is no drive Z, and
  // "COM1:9600" isn't refused for its colon.
  if (DeviceName device = DeviceOf(name); device.device != Device::None) {
    result.device = device.device;
    result.deviceName = device.name;
    return result;
  }
  auto fail = [&](FileError error) {
    result.error = error;
    return result;
  };
  if (HasForbiddenCharacter(name)) return fail(FileError::BadName);

  // May be 0 for a current drive without a letter; only a letter written in the name has to pass
  // the A to Z check.
  char letter = currentLetter_;
  if (name.size() >= 2 && name[1] == ':') {
    letter = UpperAscii(name[0]);
    if (letter < 'A' || letter > 'Z') return fail(FileError::BadName);
    name.remove_prefix(2);
  }
  auto found = drives_.find(letter);
  if (found == drives_.end()) return fail(FileError::NoSuchDrive);

  bool absolute = !name.empty() && (name.front() == '\\' || name.front() == '/');
  // The table keeps one current directory, not one for each drive. With C:\VORLANE current,
  // "A.TXT" and "C:A.TXT" lead to VORLANE\A.TXT, while "\A.TXT" and "D:A.TXT" start at a root.
  DrivePath path = absolute || letter != currentLetter_ ? DrivePath{} : currentDirectory_;
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = name.find_first_of("\\/", start);
    if (end == std::string_view::npos) end = name.size();
    // Empty components are skipped, so doubled and trailing separators do no harm.
    if (end > start && !ApplyComponent(path, std::string(name.substr(start, end - start))))
      return fail(FileError::BadName);
    start = end + 1;
  }
  std::size_t fullLength = 3;  // "C:\"
  for (const std::string& component : path) fullLength += component.size() + 1;
  // Each component was counted with a separator, one too many at the end. C:\VORLANE\A.TXT gives 3
  // + 8 + 6 = 17, less 1 is its length of 16. The root has no component, so its 3 stand.
  if (fullLength - (path.empty() ? 0 : 1) > kLongestFullPath) return fail(FileError::BadName);
  result.drive = found->second.get();
  result.path = std::move(path);
  return result;
}

ResolvedName DriveTable::resolve(std::string_view name) const {
  ResolvedName result = place(name);
  if (!result.drive) return result;
  // Assigns only the Attributes part, so the device, drive and path found by place stay.
  static_cast<Attributes&>(result) = result.drive->attributes(result.path);
  return result;
}

OpenResult DriveTable::openForReading(const ResolvedName& name) const {
  if (name.device == Device::Null) return {FileError::None, std::make_unique<EmptyFile>()};
  if (name.device != Device::None || !name.drive)
    return {name.device != Device::None ? FileError::NoSuchDrive : name.error};
  return name.drive->openForReading(name.path);
}

OpenedName DriveTable::resolveAndOpen(std::string_view dosName, OtherHostName other) const {
  OpenedName result{place(dosName)};
  ResolvedName& name = result.name;
  if (name.device == Device::Null) result.opened = {FileError::None, std::make_unique<EmptyFile>()};
  // For another device or a name that leads to no drive, `opened` keeps its initial NoSuchFile;
  // the reason is in `name`, as its device or error.
  if (name.device != Device::None || !name.drive) return result;
  FoundToRead found = name.drive->findAndOpen(name.path, other);
  static_cast<Attributes&>(name) = std::move(found.found);
  result.opened = std::move(found.opened);
  return result;
}

BegunName DriveTable::resolveAndBeginReplace(std::string_view dosName,
                                             const FileIdentity& unlessSame) const {
  BegunName result{place(dosName)};
  ResolvedName& name = result.name;
  if (name.device == Device::Null)
    result.begun = {ReplaceOutcome::Done, std::make_unique<Discarding>()};
  if (name.device != Device::None || !name.drive) return result;
  FoundToReplace found = name.drive->findAndBeginReplace(name.path, unlessSame);
  static_cast<Attributes&>(name) = std::move(found.found);
  result.begun = std::move(found.begun);
  return result;
}

BeginResult DriveTable::beginReplace(const ResolvedName& name) const {
  if (name.device == Device::Null) return {ReplaceOutcome::Done, std::make_unique<Discarding>()};
  if (name.device != Device::None || !name.drive) return {ReplaceOutcome::CreationError};
  return name.drive->beginReplace(name.path);
}

ReplaceResult DriveTable::replaceFile(const ResolvedName& name, std::string_view content,
                                      bool verify) const {
  BeginResult begun = beginReplace(name);
  ReplaceResult result{begun.code, {}, std::move(begun.problem)};
  if (!begun.value) return result;
  // Told before the first byte is written, and again to commit.
  begun.value->willVerify(verify);
  result.code =
      begun.value->write(reinterpret_cast<const unsigned char*>(content.data()), content.size());
  // Returns without a commit; `begun` is destroyed as it stands.
  if (result.code != ReplaceOutcome::Done) return result;
  ReplaceResult committed = begun.value->commit(verify);
  result.code = committed.code;
  // A problem told when the replacement began is kept unless commit brings its own, so even a
  // success may carry a line.
  if (!committed.problem.empty()) result.problem = std::move(committed.problem);
  return result;
}

void DriveTable::flushFolderOf(const ResolvedName& name) const {
  if (name.device == Device::None && name.drive) name.drive->flushFolderOf(name.path);
}

void DriveTable::forgetWhatWasRead() const {
  for (const auto& [letter, drive] : drives_)
    if (drive) drive->forgetWhatWasRead();
}

namespace {

Existence ExistenceOf(Attributes found) {
  return {found.error, found.exists, found.isFolder, found.outside, std::move(found.problem)};
}

// Answers each name with a full attributes() call on one path that is reused. The drive is held by
// reference and must outlive this object.
class EachByAttributes : public FolderLookUp {
 public:
  EachByAttributes(const Drive& drive, DrivePath folder)
      : drive_(drive), path_(std::move(folder)) {}
  Existence find(const std::string& name) override {
    path_.push_back(name);
    Existence found = ExistenceOf(drive_.attributes(path_));
    path_.pop_back();
    return found;
  }

 private:
  const Drive& drive_;
  DrivePath path_;  // the folder's, and the name's while it is looked up
};

}  // namespace

// What a drive gets when it has no quicker way of its own to ask one folder for many names.
std::unique_ptr<FolderLookUp> Drive::lookUpIn(const DrivePath& folder) const {
  return std::make_unique<EachByAttributes>(*this, folder);
}

// Splits the placed path into its folder and last name, and asks the folder's kept look-up.
// Assigning the Existence part replaces the error but leaves the device.
NameExistence NameLookUps::find(std::string_view dosName) {
  ResolvedName placed = drives_.place(dosName);
  NameExistence result;
  result.device = placed.device;
  result.error = placed.error;
  if (!placed.drive) return result;
  if (placed.path.empty()) {  // the root: no folder holds it
    static_cast<Existence&>(result) = ExistenceOf(placed.drive->attributes(placed.path));
    return result;
  }
  std::string name = std::move(placed.path.back());
  placed.path.pop_back();
  if (FolderLookUp* folder = folderOf(placed.drive, placed.path))
    static_cast<Existence&>(result) = folder->find(name);
  else
    result.error = FileError::NoSuchDirectory;
  return result;
}

// Works upward to the root: for A\B it first gets A, which first gets the root, then asks each for
// the next name. Every folder met on the way is kept.
FolderLookUp* NameLookUps::folderOf(const Drive* drive, const DrivePath& path) {
  std::map<DrivePath, std::unique_ptr<FolderLookUp>>& onDrive = folders_[drive];
  // The kept pointer may be null, which means the folder was already found missing.
  if (auto kept = onDrive.find(path); kept != onDrive.end()) return kept->second.get();
  // Where the folder above holds nothing of the name, the folder is missing, found without
  // walking to it.
  bool missing = false;
  if (!path.empty()) {
    FolderLookUp* above = folderOf(drive, DrivePath(path.begin(), path.end() - 1));
    Existence entry = above ? above->find(path.back()) : Existence{};
    // An error or an entry that leads outside proves nothing, so the folder is not called missing
    // and the drive itself is left to answer.
    missing = !above || (entry.error == FileError::None && !entry.exists && !entry.outside);
  }
  // Makes the entry even for a missing folder. Its null is remembered, so further names there, or
  // in folders below it, don't ask the drive again.
  std::unique_ptr<FolderLookUp>& kept = folders_[drive][path];
  if (!missing) kept = drive->lookUpIn(path);
  return kept.get();
}

// The default for a drive that doesn't override it: nothing can be removed.
FileResult Drive::remove(const DrivePath&) const {
  return {FileError::AccessRefused};
}

FileResult DriveTable::remove(const ResolvedName& name) const {
  if (name.device != Device::None) return {FileError::AccessRefused};
  if (!name.drive) return {name.error};
  return name.drive->remove(name.path);
}

bool DriveTable::sameFile(const ResolvedName& a, const ResolvedName& b) const {
  // An empty key identifies nothing, so two files without one are not taken for the same.
  return a.device == Device::None && b.device == Device::None && a.exists && b.exists &&
         !a.identity.key.empty() && a.identity == b.identity;
}

}  // namespace dos
