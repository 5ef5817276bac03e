#pragma once
// The bytes of the disk that an image file holds, whatever the file's format: the file itself
// (a raw image, or a fixed VHD without its footer) or a VHD that grows as it is written. The
// FAT layer reads and writes these, never the file.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "dos/drive_result.h"

namespace dos {

class DiskBytes {
 public:
  virtual ~DiskBytes() = default;
  virtual std::uint64_t size() const = 0;
  // False on a host error, a short read or a range past the end.
  virtual bool read(std::uint64_t offset, void* buffer, std::size_t size) const = 0;
  // Each write into the host file is followed by NoteImageWrite().
  virtual bool write(std::uint64_t offset, const void* buffer, std::size_t size) = 0;
  virtual bool flush() = 0;
  // For --drives: "" for a raw image, else "a fixed VHD", "a dynamic VHD"...
  virtual std::string format() const = 0;
  // Reads again what it keeps of the file's own layout, which another program may have
  // changed; DeviceFault, and why, when that is damaged now.
  virtual FileResult reload() { return {}; }
};

// Reads and writes the file open on `handle` in full, retrying what the host cut short.
bool ReadAllAt(int handle, void* buffer, std::size_t size, std::uint64_t offset);
bool WriteAllAt(int handle, const void* buffer, std::size_t size, std::uint64_t offset);

// The disk inside the file open on `handle` (which stays the caller's), `fileSize` bytes
// long: a dynamic or differencing VHD's (its parent found and opened read-only), a fixed
// VHD's, else the whole file. DeviceFault, and why (to follow the file's name), when the VHD
// is damaged or its parent can't be used.
Opened<DiskBytes> OpenDiskBytes(int handle, const std::string& path, std::uint64_t fileSize);
// The same for a VHD's parent, `depth` parents down: its handle is closed with the disk.
Opened<DiskBytes> OpenDiskFile(int handle, bool ownsHandle, const std::string& path,
                               std::uint64_t fileSize, int depth);

}  // namespace dos
