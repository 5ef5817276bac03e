#include "options/whole_file.h"

#include "dos/drives.h"
#include "platform/ending.h"

using namespace platform;
using namespace options;

namespace options {

namespace {

std::string Problem(dos::FileError error) {
  switch (error) {
    case dos::FileError::BadName:
      return "not a valid DOS name";
    case dos::FileError::NoSuchDrive:
      return "no such drive";
    case dos::FileError::AccessRefused:
    case dos::FileError::Locked:
      return "access refused";
    case dos::FileError::NoMemory:
      return "out of memory";
    default:
      return "cannot be read";
  }
}

}  // namespace

WholeFile ReadWholeFile(std::string_view dosName) {
  WholeFile result;
  const dos::DriveTable& drives = dos::TheDriveTable();
  dos::ResolvedName name = drives.resolve(dosName);
  AddHostLine(name.problem);
  dos::FileError error = name.error;
  if (error == dos::FileError::None && name.device != dos::Device::None)
    error = dos::FileError::NoSuchFile;
  if (error == dos::FileError::None && (!name.exists || name.isFolder))
    error = name.isFolder ? dos::FileError::AccessRefused : dos::FileError::NoSuchFile;
  std::unique_ptr<dos::ReadableFile> file;
  std::string problem;
  if (error == dos::FileError::None) file = drives.openForReading(name, error, problem);
  AddHostLine(problem);
  if (file) {
    unsigned char buffer[64 * 1024];
    long got;
    while ((got = file->read(buffer, sizeof buffer, error)) > 0)
      result.bytes.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(got));
    if (got == 0) {
      result.found = true;
      return result;
    }
    result.bytes.clear();
  }
  result.missing = error == dos::FileError::NoSuchFile || error == dos::FileError::NoSuchDirectory;
  if (!result.missing) result.problem = Problem(error);
  return result;
}

std::string_view UpToCtrlZ(std::string_view bytes) {
  return bytes.substr(0, bytes.find('\x1a'));
}

}  // namespace options
