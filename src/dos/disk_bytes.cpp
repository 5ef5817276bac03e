/*
 * Decides from the cookies at a file's start and end what kind of disk it holds, and gives back
 * one object that reads and writes that disk's bytes. A raw image or a fixed VHD becomes a
 * FileDisk over the same handle; other VHDs go to VhdDisk, and a differencing one gets its parent
 * attached before it is handed out. The reads and writes here name their own offset, so the
 * handle's file position plays no part.
 */
#include "dos/disk_bytes.h"

#include <unistd.h>

#include <cerrno>

#include "dos/image_file.h"
#include "dos/vhd_disk.h"
#include "dos/vhd_parent.h"

namespace dos {

namespace {

// The file's bytes as they are (a raw image), or without a fixed VHD's footer.
class FileDisk : public DiskBytes {
 public:
  FileDisk(int handle, bool ownsHandle, std::uint64_t size, bool fixedVhd)
      : handle_(handle), ownsHandle_(ownsHandle), size_(size), fixedVhd_(fixedVhd) {}
  ~FileDisk() override {
    if (ownsHandle_) ::close(handle_);
  }
  FileDisk(const FileDisk&) = delete;
  FileDisk& operator=(const FileDisk&) = delete;
  std::uint64_t size() const override { return size_; }
  bool read(std::uint64_t offset, void* buffer, std::size_t size) const override {
    // Compared in two steps because offset + size could wrap round. With size_ 1000 and offset
    // 990, 20 bytes are refused, since only 10 are left; 0 bytes at offset 1000 pass.
    return offset <= size_ && size <= size_ - offset && ReadAllAt(handle_, buffer, size, offset);
  }
  bool write(std::uint64_t offset, const void* buffer, std::size_t size) override {
    if (offset > size_ || size > size_ - offset || !WriteAllAt(handle_, buffer, size, offset))
      return false;
    NoteImageWrite();
    return true;
  }
  bool flush() override {
    CountImageFlush();
    return fdatasync(handle_) == 0;
  }
  std::string format() const override { return fixedVhd_ ? "a fixed-size VHD" : ""; }

 private:
  int handle_;
  bool ownsHandle_;
  std::uint64_t size_;
  bool fixedVhd_;
};

}  // namespace

bool ReadAllAt(int handle, void* buffer, std::size_t size, std::uint64_t offset) {
  auto* bytes = static_cast<char*>(buffer);
  while (size > 0) {
    ssize_t got = pread(handle, bytes, size, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    // 0 means the file ended before the range did; the buffer may by then hold the first part of
    // it.
    if (got <= 0) return false;
    bytes += got;
    offset += static_cast<std::uint64_t>(got);
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

bool WriteAllAt(int handle, const void* buffer, std::size_t size, std::uint64_t offset) {
  const auto* bytes = static_cast<const char*>(buffer);
  while (size > 0) {
    ssize_t put = pwrite(handle, bytes, size, static_cast<off_t>(offset));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    bytes += put;
    offset += static_cast<std::uint64_t>(put);
    size -= static_cast<std::size_t>(put);
  }
  return true;
}

Opened<DiskBytes> OpenDiskFile(int handle, bool ownsHandle, const std::string& path,
                               std::uint64_t fileSize, int depth) {
  std::string first(kVhdFooterSize, '\0'), last(kVhdFooterSize, '\0');
  bool hasFirst = ReadAllAt(handle, first.data(), first.size(), 0);
  bool hasLast = fileSize >= 2 * kVhdFooterSize &&
                 ReadAllAt(handle, last.data(), last.size(), fileSize - kVhdFooterSize);
  bool atStart = hasFirst && HasVhdCookie(first), atEnd = hasLast && HasVhdCookie(last);
  auto raw = [&](std::uint64_t size) -> Opened<DiskBytes> {
    // Only a disk shorter than its file has had a footer taken off, so this comparison tells a
    // fixed VHD from a raw image.
    return {FileError::None,
            std::make_unique<FileDisk>(handle, ownsHandle, size, size != fileSize)};
  };
  auto refuse = [&](const std::string& why) -> Opened<DiskBytes> {
    if (ownsHandle) ::close(handle);
    return {FileError::DeviceFault, nullptr, why};
  };
  // A parent must be a VHD; only the outermost file, at depth 0, may be raw.
  if (!atStart && !atEnd) return depth == 0 ? raw(fileSize) : refuse("is not a VHD image");
  VhdFooter footer;
  if (atEnd) {
    VhdParsed<VhdFooter> read = ParseVhdFooter(last);
    if (!read.parsed) return refuse("is a damaged VHD image: " + read.problem);
    footer = read.parts;
    if (footer.type == VhdType::Fixed) {
      if (atStart) return refuse("is a damaged VHD image: a fixed one with a footer at its start");
      return raw(fileSize - kVhdFooterSize);
    }
  }
  // Reached with an end footer of a type other than Fixed, or with a cookie at the start alone. In
  // the second case `footer` was never filled in, so the type below is asked of the opened disk.
  Opened<VhdDisk> disk = VhdDisk::Open(handle, ownsHandle, path);
  if (!disk.value) {
    if (ownsHandle) ::close(handle);
    return {disk.code, nullptr, std::move(disk.problem)};
  }
  if (disk.value->footer().type == VhdType::Differencing) {
    std::string parentPath;
    Opened<DiskBytes> parent = OpenVhdParent(*disk.value, depth, parentPath);
    // The child is dropped here, and the parent's code and reason go up unchanged.
    if (!parent.value) return parent;
    disk.value->setParent(std::move(parent.value), parentPath);
  }
  return {FileError::None, std::move(disk.value)};
}

Opened<DiskBytes> OpenDiskBytes(int handle, const std::string& path, std::uint64_t fileSize) {
  return OpenDiskFile(handle, false, path, fileSize, 0);
}

}  // namespace dos
