#include "platform/file_presence.h"

#include <memory>

#include "dos/drives.h"
#include "platform/ending.h"

namespace platform {

Presence PresenceOf(std::string_view dosName) {
  dos::ResolvedName resolved = dos::TheDriveTable().resolve(dosName);
  AddHostLine(resolved.problem);
  if (resolved.device != dos::Device::None) return Presence::There;
  if (resolved.outside) return Presence::Missing;
  switch (resolved.error) {
    case dos::FileError::None:
      return resolved.exists && !resolved.isFolder ? Presence::There : Presence::Missing;
    case dos::FileError::NoSuchDrive:
      return Presence::NoDrive;
    case dos::FileError::BadName:  // DOS can't open such a name either
    case dos::FileError::NoSuchDirectory:
    case dos::FileError::NoSuchFile:
      return Presence::Missing;
    default:
      return Presence::Unknown;
  }
}

bool ReadFileBlocks(std::string_view dosName,
                    const std::function<bool(std::string_view block)>& each) {
  dos::DriveTable& drives = dos::TheDriveTable();
  dos::ResolvedName resolved = drives.resolve(dosName);
  AddHostLine(resolved.problem);
  if (resolved.error != dos::FileError::None || resolved.device != dos::Device::None ||
      resolved.outside || !resolved.exists || resolved.isFolder)
    return false;
  dos::OpenResult opened = drives.openForReading(resolved);
  AddHostLine(opened.problem);
  if (!opened.value) return false;
  constexpr std::size_t kBlock = 64 * 1024;
  std::unique_ptr<char[]> block(new char[kBlock]);
  auto* bytes = reinterpret_cast<unsigned char*>(block.get());
  for (dos::ReadResult got; (got = opened.value->read(bytes, kBlock)).value > 0;)
    if (!each(std::string_view(block.get(), got.value))) break;
  return true;
}

}  // namespace platform
