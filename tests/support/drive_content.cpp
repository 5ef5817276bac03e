/*
 * Opens a file through a drive or the drive table and reads it whole; a failed open becomes text
 * too, so a test compares strings in both cases.
 */
#include "support/drive_content.h"

#include <memory>
#include <vector>

dos::DriveResult<dos::FileError, std::string> ReadToEnd(dos::ReadableFile& file,
                                                        std::size_t blockSize) {
  dos::DriveResult<dos::FileError, std::string> content;
  std::vector<unsigned char> block(blockSize);
  dos::ReadResult got;
  // The loop ends at the first read that gives no bytes, at the end or on an error; the code kept
  // is that last read's.
  while ((got = file.read(block.data(), block.size())).value > 0)
    content.value.append(reinterpret_cast<char*>(block.data()), got.value);
  content.code = got.code;
  return content;
}

namespace {

std::string ContentOf(dos::OpenResult opened) {
  if (!opened.value) return "(not readable: " + opened.problem + ")";
  return ReadToEnd(*opened.value, 4096).value;
}

}  // namespace

std::string Content(const dos::Drive& drive, const dos::DrivePath& path) {
  return ContentOf(drive.openForReading(path));
}

std::string Content(const dos::DriveTable& drives, std::string_view dosName) {
  return ContentOf(drives.openForReading(drives.resolve(dosName)));
}
