#pragma once
// A disk image on the host that holds a FAT file system: the whole file, a partition of an MBR
// partition table, of a fixed-size VHD, or of a dynamic or differencing VHD (see DiskBytes).
// Other image formats are refused.

#include <sys/stat.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dos/disk_bytes.h"
#include "dos/drive.h"
#include "dos/drive_result.h"
#include "dos/kept_bytes.h"

namespace dos {

// Where the FAT file system lies inside an image's bytes.
struct ImageLayout {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
  int number = 0;  // the partition's number; 0 for the whole file
};
using LayoutFound = DriveResult<FileError, ImageLayout>;

// A partition of an MBR table, numbered as Linux numbers them: 1-4 primary, 5 and up the
// logical drives inside an extended partition. Bytes from the start of the image.
struct MbrPartition {
  int number = 0;
  unsigned type = 0;
  std::uint64_t start = 0, length = 0;
  bool logical = false;
};
// `readSector` gives the 512 bytes at an offset of the image ("" past its end); without it no
// logical drive is found.
std::vector<MbrPartition> ReadPartitionTable(
    std::string_view firstSector, const std::function<std::string(std::uint64_t)>& readSector);

// Opens an image without blocking, as ::open does with `flags`; waits out the few microseconds
// another run's look for other users of it holds its opens off. -1 and errno as ::open.
int OpenImageFile(const std::string& path, int flags);

// The FAT partitions of the image file at `path` (none when it has no partition table).
std::vector<MbrPartition> FatPartitionsOf(const std::string& path);
// What kind of VHD the image file is, as DiskBytes::format() says ("" for a raw image).
std::string ImageFormatOf(const std::string& path);

// Finds the file system from the image's first sector and its last 512 bytes (`footer`, empty
// when the file is shorter). `partition` is a partition's number, or 0 for the first FAT
// partition. UnknownMedium, and why, when there is none.
LayoutFound FindFileSystem(std::string_view firstSector, std::string_view footer,
                           std::uint64_t fileSize, int partition,
                           const std::function<std::string(std::uint64_t)>& readSector = {});

// "disk.img:2" names partition 2 of disk.img ("disk.img:5" its first logical drive); a name
// that is itself a file is taken as it is.
struct ImageName {
  std::string path;
  int partition = 0;
};
ImageName SplitImageName(const std::string& value);

// The host file's identity, size and times of change.
struct HostFileState {
  std::array<long long, 7> values{};
  bool operator==(const HostFileState&) const = default;
};

class ImageFile {
 public:
  // Opens the image for reading and, where the user may, writing, whoever else has it open or
  // locked: a copy that writes takes the lock. A code, and why, when it can't.
  static Opened<ImageFile> Open(const std::string& value);
  ~ImageFile();
  ImageFile(const ImageFile&) = delete;
  ImageFile& operator=(const ImageFile&) = delete;

  const std::string& path() const { return path_; }
  // The partition it was found in (0: the whole file), whether named or the first FAT one.
  int partition() const { return partition_; }
  std::uint64_t offset() const { return layout_.offset; }
  std::uint64_t length() const { return layout_.length; }
  bool writable() const { return writable_; }
  // Offsets are inside the file system. False on a host error or a short read.
  bool read(std::uint64_t offset, void* buffer, std::size_t size) const;
  // The same, the bytes kept in memory for later reads (the most recently used ones, up to
  // 4 MiB): for folders and the FAT, read again and again within one run, never for a file's
  // data. The FAT is read in pieces of 4 KiB, of 64 KiB under the write lock once a few were
  // read; a folder's clusters `AsAsked`, since the folders of a volume lie far apart. Writes
  // keep the kept bytes as they are on the image.
  enum class Piece { Of64KiB, AsAsked };
  bool readKept(std::uint64_t offset, void* buffer, std::size_t size,
                Piece piece = Piece::Of64KiB) const;
  // Lets go of the kept bytes, which another process may have changed since; not while the
  // write lock keeps others off (they are let go of when it is taken).
  void forgetKept() {
    if (locked_) return;
    kept_.clear();
    reloadDisk();
  }
  bool write(std::uint64_t offset, const void* buffer, std::size_t size);
  // The writes made through this object so far: what was read before the last one may be old.
  std::uint64_t writeCount() const { return writes_; }
  bool flush();
  // An OFD write lock on the whole image file, held until unlock() or the end: WriteProtected
  // for an image the host won't let us write, Locked while another program holds a lock.
  FileResult lockForWriting();
  void unlock();
  // The host file's identity, for telling two names of one image apart.
  std::uint64_t device() const { return device_; }
  std::uint64_t inode() const { return inode_; }
  int handle() const { return handle_; }
  // The host file as it is now: which file, its size and its times of change. Any write by
  // anyone gives another; "" when it can't be told.
  std::string stamp() const;
  // The same of the host file alone, as HostStampOf gives it for its path.
  std::string hostStamp() const;
  // Whether, since the write lock was taken, every write to the image was one of this
  // object's: a program that takes no lock shows only as a change of the times we didn't make.
  bool onlyOurWritesSinceLock() const;

 private:
  ImageFile() = default;
  void reloadDisk();
  mutable KeptBytes kept_{4 << 20};
  std::unique_ptr<DiskBytes> disk_;  // what the file holds, whatever its format
  int handle_ = -1;
  bool writable_ = false;
  bool locked_ = false;
  mutable unsigned lockedPieces_ = 0;  // the kept pieces asked for since the lock was taken
  std::optional<HostFileState> hostState() const;
  std::optional<HostFileState> ourState_;  // as the lock, or our last write under it, left it
  bool othersWrote_ = false;               // since the lock
  std::uint64_t writes_ = 0;
  std::string path_;
  int partition_ = 0;
  ImageLayout layout_;
  std::uint64_t device_ = 0, inode_ = 0;
};

// Called after every write into an image and every change of an intent record: tests stop a
// run there to see that each step leaves a file system the next run can settle.
void SetAfterImageWrite(void (*observer)());
void NoteImageWrite();
// These two counts are process-wide on purpose: they exist only for the tests.
// The flushes (fdatasync) of images and of their intent records made by this process so far,
// for the tests that count them.
long ImageFlushCount();
// The reads of images this process made so far, for the tests that guard what is kept.
long ImageReadCount();
void CountImageFlush();

// The host file at `path` as it is now (which file, its size, its times of change), "" when
// it can't be told: another program's write gives another.
std::string HostStampOf(const std::string& path);
// The same of what a stat of that file gave.
std::string HostStampOf(const struct stat& info);

// Who else holds an fcntl lock on the open file: empty when nobody does.
std::string OtherLockHolder(int handle);

}  // namespace dos
