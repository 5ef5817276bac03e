// The FAT layer on damaged disk images: whatever the bytes, no crash and no hang; an image that
// is refused stays as it was; a file replaced reads back as written.

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "dos/fat_directory.h"
#include "dos/fat_file_reader.h"
#include "dos/image_drive.h"
#include "dos/intent_record.h"

namespace {

// The folder is made on the first call only, so each run in this process overwrites the same image
// file.
const std::string& ImagePath() {
  static std::string path = [] {
    std::string pattern = std::filesystem::temp_directory_path().string() + "/vorlane-fuzz-XXXXXX";
    std::string folder = mkdtemp(pattern.data());
    return folder + "/disk.img";
  }();
  return path;
}

// Reads through a handle of its own, so the checks compare what the file holds and not what an
// open drive or volume remembers.
std::string Contents() {
  std::string bytes;
  int handle = open(ImagePath().c_str(), O_RDONLY);
  char buffer[4096];
  for (ssize_t got; (got = read(handle, buffer, sizeof buffer)) > 0;)
    bytes.append(buffer, static_cast<std::size_t>(got));
  close(handle);
  return bytes;
}

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

// Every folder and file reached from the root, each file read to its end.
void Walk(dos::FatVolume& volume, dos::FatFolder folder, int depth) {
  dos::ListFolder(volume, folder, [&](const dos::FatEntry& entry) {
    if (entry.isFolder()) {
      // The root is depth 0, so folders are listed down to depth 3. In a damaged image a folder
      // can lead back to itself, and this bound ends the recursion.
      if (depth < 3) Walk(volume, dos::FolderOf(volume, entry), depth + 1);
    } else if (auto reader = dos::FatFileReader::Open(volume, entry).value) {
      // 700 is no multiple of 512, so reads start and end inside sectors.
      unsigned char block[700];
      while (reader->read(block, sizeof block).value > 0) {
      }
    }
    return true;
  });
}

std::string ReadBack(const dos::Drive& drive, const dos::DrivePath& path) {
  dos::OpenResult opened = drive.openForReading(path);
  // This text equals neither content that the fuzzer writes, so a file that cannot be opened after
  // a successful commit fails the comparison in Replace.
  if (!opened.value) return "(unreadable)";
  std::string content;
  unsigned char block[512];
  for (dos::ReadResult got; (got = opened.value->read(block, sizeof block)).value > 0;)
    content.append(reinterpret_cast<char*>(block), got.value);
  return content;
}

// Only a commit that reports Done promises the new content. A write or commit that ends otherwise
// is accepted unchecked, as a damaged image may have no room.
void Replace(const dos::Drive& drive, const dos::DrivePath& path, const std::string& content) {
  std::string before = Contents();
  dos::BeginResult begun = drive.beginReplace(path);
  dos::Replacement* replacement = begun.value.get();
  if (!replacement) {
    Check(Contents() == before);  // refused before anything was written
    return;
  }
  if (replacement->write(reinterpret_cast<const unsigned char*>(content.data()), content.size()) !=
      dos::ReplaceOutcome::Done)
    return;
  if (replacement->commit(true).code == dos::ReplaceOutcome::Done)
    Check(ReadBack(drive, path) == content);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string& path = ImagePath();
  // Records of every partition a run before left, and those it kept aside.
  for (const auto& file :
       std::filesystem::directory_iterator(std::filesystem::path(path).parent_path()))
    if (file.path().string().rfind(dos::IntentRecordPath(path), 0) == 0)
      std::filesystem::remove(file.path());
  // Truncation keeps the tail of a longer earlier image from surviving behind a shorter input.
  int handle = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (size > 0 && write(handle, data, size) != static_cast<ssize_t>(size)) __builtin_trap();
  close(handle);
  std::string original(reinterpret_cast<const char*>(data), size);

  // Image and volume are gone at the end of this block, before the file is compared and opened
  // again as a drive.
  if (std::unique_ptr<dos::ImageFile> image = dos::ImageFile::Open(path).value) {
    if (std::unique_ptr<dos::FatVolume> volume = dos::FatVolume::Open(std::move(image)).value)
      Walk(*volume, dos::RootFolder(*volume), 0);
  }
  Check(Contents() == original);  // reading changes nothing

  std::unique_ptr<dos::ImageDrive> drive = dos::ImageDrive::Open(path).value;
  if (!drive) {
    Check(Contents() == original);
  } else {
    Replace(*drive, {"CONFIG.SYS"}, "DEVICE=EMM386.EXE\r\n");
    // 1500 bytes need three 512-byte sectors (512 + 512 + 476), here inside a subfolder. The image
    // is the one the first replacement left, so Replace takes its own copy for comparison.
    Replace(*drive, {"CFG", "NEW.TXT"}, std::string(1500, 'n'));
  }
  return 0;
}
