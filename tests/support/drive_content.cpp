#include "support/drive_content.h"

#include <memory>
#include <vector>

std::string ReadToEnd(dos::ReadableFile& file, std::size_t blockSize, dos::FileError& error) {
  std::string content;
  std::vector<unsigned char> block(blockSize);
  for (long got; (got = file.read(block.data(), block.size(), error)) > 0;)
    content.append(reinterpret_cast<char*>(block.data()), static_cast<std::size_t>(got));
  return content;
}

namespace {

std::string ContentOf(std::unique_ptr<dos::ReadableFile> file, dos::FileError& error,
                      const std::string& problem) {
  if (!file) return "(not readable: " + problem + ")";
  return ReadToEnd(*file, 4096, error);
}

}  // namespace

std::string Content(const dos::Drive& drive, const dos::DrivePath& path) {
  dos::FileError error = dos::FileError::None;
  std::string problem;
  std::unique_ptr<dos::ReadableFile> file = drive.openForReading(path, error, problem);
  return ContentOf(std::move(file), error, problem);
}

std::string Content(const dos::DriveTable& drives, std::string_view dosName) {
  dos::FileError error = dos::FileError::None;
  std::string problem;
  std::unique_ptr<dos::ReadableFile> file =
      drives.openForReading(drives.resolve(dosName), error, problem);
  return ContentOf(std::move(file), error, problem);
}
