#include "dos/image_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

namespace dos {

// Another run looks whether anyone else has the image open by taking a write lease on it for a
// few microseconds; meanwhile an open that must not block fails with EWOULDBLOCK. It is tried
// again for a while; a lease still up by then is reported as any failed open is.
int OpenImageFile(const std::string& path, int flags) {
  constexpr int kTries = 500;
  for (int tried = 1;; ++tried) {
    int handle = ::open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (handle >= 0 || errno != EWOULDBLOCK || tried == kTries) return handle;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

namespace {

constexpr std::size_t kSector = 512;
constexpr std::uint64_t kVhdFixed = 2;
void (*afterImageWrite)() = nullptr;  // a test's hook, process-wide (SetAfterImageWrite)

// Lowest byte first: 00 08 00 00 gives 2048. The caller makes sure that at + 3 is inside the
// bytes.
std::uint32_t Little32(std::string_view bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

// Highest byte first: 00 00 00 02 gives 2. The cast keeps bytes from 0x80 up from being
// sign-extended.
std::uint32_t Big32(std::string_view bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (int i = 0; i < 4; ++i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

unsigned Little16(std::string_view bytes, std::size_t at) {
  return static_cast<unsigned char>(bytes[at]) | static_cast<unsigned char>(bytes[at + 1]) << 8;
}

// 512 & 511 is 0, while 513 & 512 is not. Zero would pass the bit test, so it is ruled out
// separately.
bool PowerOfTwo(unsigned value) {
  return value != 0 && (value & (value - 1)) == 0;
}

// Needs a whole 512-byte sector; callers check the size first.
bool HasBootSignature(std::string_view sector) {
  return static_cast<unsigned char>(sector[510]) == 0x55 &&
         static_cast<unsigned char>(sector[511]) == 0xAA;
}

// A FAT boot sector at the start: a jump and a plausible BIOS parameter block.
bool LooksLikeBootSector(std::string_view sector) {
  unsigned char jump = static_cast<unsigned char>(sector[0]);
  if (jump != 0xEB && jump != 0xE9) return false;
  unsigned bytesPerSector = Little16(sector, 11);
  unsigned sectorsPerCluster = static_cast<unsigned char>(sector[13]);
  return bytesPerSector >= 512 && bytesPerSector <= 4096 && PowerOfTwo(bytesPerSector) &&
         PowerOfTwo(sectorsPerCluster) && Little16(sector, 14) != 0 && sector[16] != 0;
}

// Clearing bit 0x10 lets one list serve both kinds: 0x16 becomes 0x06 and is accepted.
bool IsFatPartitionType(unsigned type) {
  switch (type & ~0x10u) {  // 0x1x: the same kinds, hidden
    case 0x01:
    case 0x04:
    case 0x06:
    case 0x0B:
    case 0x0C:
    case 0x0E:
      return true;
    default:
      return false;
  }
}

LayoutFound Refused(std::string problem) {
  return {FileError::UnknownMedium, {}, std::move(problem)};
}

constexpr std::string_view kConvert =
    "; convert it to a raw image with \"qemu-img convert -O raw\" first";

}  // namespace

LayoutFound FindFileSystem(std::string_view first, std::string_view footer, std::uint64_t fileSize,
                           int partition,
                           const std::function<std::string(std::uint64_t)>& readSector) {
  if (first.size() < kSector) return Refused("is too short to hold a FAT file system");
  if (first.substr(0, 4) == "QFI\xfb") return Refused("is a qcow2 image" + std::string(kConvert));
  if (first.substr(0, 4) == "KDMV" || first.substr(0, 21) == "# Disk DescriptorFile")
    return Refused("is a VMDK image" + std::string(kConvert));
  if (first.substr(0, 8) == "vhdxfile") return Refused("is a VHDX image" + std::string(kConvert));
  if (Big32(first, 64) == 0x7f10dabe)
    return Refused("is a VirtualBox VDI image" + std::string(kConvert));
  if (first.substr(0, 8) == "conectix")
    return Refused("is a dynamic or differencing VHD image" + std::string(kConvert));
  std::uint64_t usable = fileSize;
  if (footer.size() == kSector && footer.substr(0, 8) == "conectix") {
    if (Big32(footer, 60) != kVhdFixed)
      return Refused("is a dynamic or differencing VHD image" + std::string(kConvert));
    usable -= kSector;
  }
  // A boot sector that says it is FAT's, however damaged, is the whole file: the FAT layer
  // tells what is wrong with it.
  unsigned char jump = static_cast<unsigned char>(first[0]);
  bool saysFat = (jump == 0xEB || jump == 0xE9) &&
                 (first.substr(54, 3) == "FAT" || first.substr(82, 3) == "FAT");
  if (partition == 0 && (LooksLikeBootSector(first) || saysFat))
    return {FileError::None, {0, usable, 0}};
  if (!HasBootSignature(first))
    return Refused("holds neither a FAT file system nor an MBR partition table" +
                   std::string(kConvert));
  for (int slot = 0; slot < 4; ++slot)
    if (static_cast<unsigned char>(first[446 + 16 * static_cast<std::size_t>(slot) + 4]) == 0xEE)
      return Refused("has a GPT partition table, which this program doesn't read");
  for (const MbrPartition& p : ReadPartitionTable(first, readSector)) {
    if (partition != 0 && partition != p.number) continue;
    if (!IsFatPartitionType(p.type)) {
      if (partition != 0)
        return Refused("has no FAT file system in partition " + std::to_string(partition));
      continue;
    }
    if (p.start == 0 || p.length == 0 || p.start > usable || p.length > usable - p.start)
      return Refused("has partition " + std::to_string(p.number) +
                     " outside the image file (the file is truncated)");
    return {FileError::None, {p.start, p.length, p.number}};
  }
  if (partition != 0)
    return Refused("has no FAT file system in partition " + std::to_string(partition));
  if (LooksLikeBootSector(first))
    return Refused("is not partitioned; name it without a partition number");
  return Refused("has no FAT partition in its MBR partition table");
}

// Lists primary partitions as 1 to 4 by slot, leaving out empty and extended ones, then logical
// ones from 5. Starts and lengths are turned into bytes from the start of the image: sector 2048
// becomes 1048576. Without a readSector function only the primaries are listed.
std::vector<MbrPartition> ReadPartitionTable(
    std::string_view first, const std::function<std::string(std::uint64_t)>& readSector) {
  std::vector<MbrPartition> found;
  if (first.size() < kSector || !HasBootSignature(first)) return found;
  auto slotOf = [](std::string_view sector, int slot) {
    // The table starts at byte 446 with 16 bytes a slot; slot 1 is at 462, with its type at 466,
    // start at 470 and length at 474.
    std::size_t at = 446 + 16 * static_cast<std::size_t>(slot);
    return std::array<std::uint64_t, 3>{static_cast<unsigned char>(sector[at + 4]),
                                        Little32(sector, at + 8), Little32(sector, at + 12)};
  };
  auto extended = [](std::uint64_t type) { return type == 0x05 || type == 0x0F || type == 0x85; };
  std::vector<std::array<std::uint64_t, 2>> extendedParts;  // start, length in sectors
  for (int slot = 0; slot < 4; ++slot) {
    auto [type, start, length] = slotOf(first, slot);
    if (extended(type) && length != 0) extendedParts.push_back({start, length});
    if (type != 0 && !extended(type))
      found.push_back({slot + 1, static_cast<unsigned>(type), start * kSector, length * kSector});
  }
  // Logical drives as Linux numbers them, from 5: each extended boot record's data entries
  // (their start counted from that record), then its link to the next record (counted from
  // the extended partition's start). A chain that loops ends after a bound.
  int number = 5;
  // With an extended partition at sector 1000, a data entry in its first record with start 63 lies
  // at sector 1063. A link there with start 2000 leads to the record at 3000, whose own entry with
  // start 63 lies at 3063. The numbering runs on into the next extended partition.
  for (auto [base, size] : extendedParts) {
    std::uint64_t record = base;
    for (int hops = 0; hops < 128 && readSector; ++hops) {
      std::string sector = readSector(record * kSector);
      // An unreadable or unsigned record ends this chain, but what was found before it stays in
      // the list.
      if (sector.size() < kSector || !HasBootSignature(sector)) break;
      for (int slot = 0; slot < 4; ++slot) {
        auto [type, start, length] = slotOf(sector, slot);
        if (length == 0 || extended(type)) continue;
        if (slot >= 2 && (record + start < base || record + start + length > base + size))
          continue;  // the last two entries of such a record often hold garbage
        found.push_back({number++, static_cast<unsigned>(type), (record + start) * kSector,
                         length * kSector, true});
      }
      std::uint64_t next = 0;
      for (int slot = 0; slot < 4 && next == 0; ++slot)
        if (auto [type, start, length] = slotOf(sector, slot); extended(type) && length != 0)
          next = base + start;
      // No link means this was the last record.
      if (next == 0) break;
      record = next;
    }
  }
  return found;
}

std::vector<MbrPartition> FatPartitionsOf(const std::string& path) {
  std::vector<MbrPartition> fat;
  int handle = OpenImageFile(path, O_RDONLY);
  if (handle < 0) return fat;
  struct stat info {};
  std::unique_ptr<DiskBytes> disk =
      fstat(handle, &info) == 0
          ? OpenDiskBytes(handle, path, static_cast<std::uint64_t>(info.st_size)).value
          : nullptr;
  auto readSector = [&](std::uint64_t at) {
    std::string sector(kSector, '\0');
    if (!disk->read(at, sector.data(), kSector)) sector.clear();
    return sector;
  };
  std::string first = disk ? readSector(0) : "";
  if (first.size() == kSector && !LooksLikeBootSector(first))
    for (const MbrPartition& p : ReadPartitionTable(first, readSector))
      if (IsFatPartitionType(p.type)) fat.push_back(p);
  disk.reset();
  ::close(handle);
  return fat;
}

std::string ImageFormatOf(const std::string& path) {
  int handle = OpenImageFile(path, O_RDONLY);
  if (handle < 0) return "";
  struct stat info {};
  std::string format;
  if (fstat(handle, &info) == 0)
    if (std::unique_ptr<DiskBytes> disk =
            OpenDiskBytes(handle, path, static_cast<std::uint64_t>(info.st_size)).value)
      format = disk->format();
  ::close(handle);
  return format;
}

// "c.img:5" gives c.img and 5. A file that really bears the whole name comes first, so a colon in
// a file name does no harm. "c.img:0", "c.img:05", "c.img:123" and "c.img:" are not split and keep
// partition 0.
ImageName SplitImageName(const std::string& value) {
  struct stat info {};
  if (stat(value.c_str(), &info) == 0) return {value, 0};
  std::size_t colon = value.rfind(':');
  if (colon == std::string::npos || colon + 1 == value.size() || colon + 3 < value.size() ||
      value[colon + 1] == '0')
    return {value, 0};
  int number = 0;
  for (char digit : value.substr(colon + 1)) {
    if (digit < '0' || digit > '9') return {value, 0};
    number = number * 10 + (digit - '0');
  }
  return {value.substr(0, colon), number};  // 1-4 primary, 5 and up logical
}

// One observer serves the whole process; nullptr takes it away.
void SetAfterImageWrite(void (*observer)()) {
  afterImageWrite = observer;
}

void NoteImageWrite() {
  if (afterImageWrite) afterImageWrite();
}

// Asks whether a write lock on the whole file would be refused, without taking one. The kernel
// puts the lock in the way into the probe, or sets F_UNLCK when there is none. Empty also when the
// question itself fails.
std::string OtherLockHolder(int handle) {
  struct flock probe {};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  probe.l_start = 0;
  probe.l_len = 0;
  if (fcntl(handle, F_OFD_GETLK, &probe) != 0 || probe.l_type == F_UNLCK) return {};
  // A lock owned by an open file description has no process, and its l_pid is -1.
  if (probe.l_pid > 0) return "process " + std::to_string(probe.l_pid);
  return "another program";
}

Opened<ImageFile> ImageFile::Open(const std::string& value) {
  ImageName name = SplitImageName(value);
  std::unique_ptr<ImageFile> image(new ImageFile);
  image->path_ = name.path;
  auto fail = [&](const std::string& why, FileError code = FileError::UnknownMedium) {
    return Opened<ImageFile>{code, nullptr, name.path + " " + why};
  };
  // A file without any write bit is read-only, for root too, as on a folder drive.
  struct stat named {};
  if (stat(name.path.c_str(), &named) == 0 && (named.st_mode & 0222) != 0)
    image->handle_ = OpenImageFile(name.path, O_RDWR);
  image->writable_ = image->handle_ >= 0;
  if (image->handle_ < 0) image->handle_ = OpenImageFile(name.path, O_RDONLY);
  if (image->handle_ < 0)
    return fail("can't be opened: " + std::string(std::strerror(errno)), FileErrorFromHost(errno));
  struct stat info {};
  if (fstat(image->handle_, &info) != 0 || !S_ISREG(info.st_mode))
    return fail("is not a regular file");
  image->device_ = info.st_dev;
  image->inode_ = info.st_ino;
  Opened<DiskBytes> disk =
      OpenDiskBytes(image->handle_, name.path, static_cast<std::uint64_t>(info.st_size));
  if (!disk.value) return fail(disk.problem, disk.code);
  image->disk_ = std::move(disk.value);
  const DiskBytes& bytes = *image->disk_;
  std::uint64_t size = bytes.size();
  std::string first(kSector, '\0');
  if (!bytes.read(0, first.data(), kSector)) first.clear();
  // No footer: the disk's bytes are without the VHD's own.
  LayoutFound layout = FindFileSystem(first, "", size, name.partition, [&](std::uint64_t at) {
    std::string sector(kSector, '\0');
    if (at > size || !bytes.read(at, sector.data(), kSector)) sector.clear();
    return sector;
  });
  if (layout.code != FileError::None) return fail(layout.problem);
  image->layout_ = layout.value;
  image->partition_ = image->layout_.number;
  return {FileError::None, std::move(image)};
}

// Closing the handle also ends a write lock still held through it.
ImageFile::~ImageFile() {
  if (handle_ >= 0) ::close(handle_);
}

namespace {
long imageReads = 0;  // process-wide on purpose: only the tests read it (ImageReadCount)
}  // namespace

long ImageReadCount() {
  return imageReads;
}

bool ImageFile::read(std::uint64_t offset, void* buffer, std::size_t size) const {
  if (offset > layout_.length || size > layout_.length - offset) return false;
  ++imageReads;
  return disk_->read(layout_.offset + offset, buffer, size);
}

bool ImageFile::readKept(std::uint64_t offset, void* buffer, std::size_t size, Piece piece) const {
  if (offset > layout_.length || size > layout_.length - offset) return false;
  // Under the write lock the pieces are kept to the end of the run and the free-cluster search
  // may go through the FAT, so large ones pay once a few small ones did not do (a copy of a
  // small file needs a sector or two of it); without it a look-up needs a sector or two, and
  // the pieces are let go of soon (after the look-up, or after the next command of the run).
  const std::uint64_t kPiece = locked_ && ++lockedPieces_ > 4 ? 64 * 1024 : 4096;
  auto reader = [this](std::uint64_t at, unsigned char* bytes, std::size_t count) {
    return read(at, bytes, count);
  };
  auto* bytes = static_cast<unsigned char*>(buffer);
  if (piece == Piece::AsAsked && size <= 64 * 1024)
    return kept_.read(offset, bytes, size, offset, size, reader);
  while (size > 0) {
    std::uint64_t start = offset / kPiece * kPiece;
    auto length = static_cast<std::size_t>(std::min(kPiece, layout_.length - start));
    std::size_t count = std::min<std::size_t>(size, start + length - offset);
    if (!kept_.read(offset, bytes, count, start, length, reader)) return false;
    bytes += count;
    offset += count;
    size -= count;
  }
  return true;
}

bool ImageFile::write(std::uint64_t offset, const void* buffer, std::size_t size) {
  if (!writable_ || offset > layout_.length || size > layout_.length - offset) return false;
  const auto* bytes = static_cast<const unsigned char*>(buffer);
  // Another's write since ours shows as times we didn't make (a look at the file, no text).
  if (locked_ && !othersWrote_ && (!ourState_ || hostState() != ourState_)) othersWrote_ = true;
  ++writes_;
  bool written = disk_->write(layout_.offset + offset, bytes, size);  // each host write noted there
  if (locked_ && !othersWrote_) ourState_ = hostState();
  kept_.written(offset, written ? bytes : nullptr, size);
  return written;
}

namespace {
long imageFlushes = 0;  // process-wide on purpose: only the tests read it (ImageFlushCount)
}  // namespace

long ImageFlushCount() {
  return imageFlushes;
}

void CountImageFlush() {
  ++imageFlushes;
}

bool ImageFile::flush() {
  return disk_->flush();
}

void ImageFile::reloadDisk() {
  disk_->reload();  // a layout damaged since fails the reads and writes that follow
}

namespace {

// Which file, its size and its times of change, as numbers.
HostFileState StateOf(const struct stat& info) {
  return {{static_cast<long long>(info.st_dev), static_cast<long long>(info.st_ino),
           static_cast<long long>(info.st_size), static_cast<long long>(info.st_mtim.tv_sec),
           static_cast<long long>(info.st_mtim.tv_nsec),
           static_cast<long long>(info.st_ctim.tv_sec),
           static_cast<long long>(info.st_ctim.tv_nsec)}};
}

std::string TextOf(const HostFileState& state) {
  std::string text;
  for (long long value : state.values) text += (text.empty() ? "" : ".") + std::to_string(value);
  return text;
}

}  // namespace

std::optional<HostFileState> ImageFile::hostState() const {
  struct stat info {};
  if (fstat(handle_, &info) != 0) return std::nullopt;
  return StateOf(info);
}

std::string ImageFile::stamp() const {
  std::optional<HostFileState> state = hostState();
  return state ? TextOf(*state) + "@" + std::to_string(layout_.offset) : "";
}

std::string HostStampOf(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 ? HostStampOf(info) : "";
}

std::string HostStampOf(const struct stat& info) {
  return TextOf(StateOf(info));
}

std::string ImageFile::hostStamp() const {
  std::optional<HostFileState> state = hostState();
  return state ? TextOf(*state) : "";
}

bool ImageFile::onlyOurWritesSinceLock() const {
  return locked_ && !othersWrote_ && ourState_ && hostState() == ourState_;
}

FileResult ImageFile::lockForWriting() {
  if (locked_) return {};
  if (!writable_) return {FileError::WriteProtected, {}, path_ + " is read-only on the host"};
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  if (fcntl(handle_, F_OFD_SETLK, &lock) != 0) {
    std::string holder = OtherLockHolder(handle_);
    return {FileError::Locked,
            {},
            path_ + " is in use: " + (holder.empty() ? "another program" : holder) +
                " holds a lock on it"};
  }
  locked_ = true;
  lockedPieces_ = 0;
  kept_.clear();  // read afresh under the lock
  reloadDisk();
  ourState_ = hostState();
  othersWrote_ = false;
  return {};
}

void ImageFile::unlock() {
  if (!locked_) return;
  struct flock lock {};
  lock.l_type = F_UNLCK;
  lock.l_whence = SEEK_SET;
  fcntl(handle_, F_OFD_SETLK, &lock);
  locked_ = false;
  kept_.clear();
  reloadDisk();
}

}  // namespace dos
