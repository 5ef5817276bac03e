// DOS names: the checks and the resolution on a small drive.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "dos/drives.h"
#include "temporary_folder.h"

namespace {

const dos::DriveTable& Drives() {
  static TemporaryFolder folder;
  static std::string root = [] {
    std::filesystem::create_directories(folder.path() + "/WINDOWS/SYSTEM");
    std::filesystem::create_directories(folder.path() + "/cfg");
    return folder.path();
  }();
  static dos::DriveTable drives({{'C', root}}, root + "/cfg");
  return drives;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view name(reinterpret_cast<const char*>(data), size);
  dos::ResolvedName resolved = Drives().resolve(name);
  // Whatever the name, what it resolves to is a plain path down from the drive's root.
  if (resolved.error == dos::FileError::None && resolved.device == dos::Device::None) {
    if (!resolved.drive || resolved.outside) __builtin_trap();
    std::size_t length = 2;
    for (const std::string& component : resolved.path) {
      if (component.empty() || component == "." || component == ".." ||
          component.find_first_of("\\/") != std::string::npos)
        __builtin_trap();
      length += component.size() + 1;
    }
    if (length > 129 || (resolved.isFolder && !resolved.exists)) __builtin_trap();
  }
  return 0;
}
