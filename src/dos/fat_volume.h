#pragma once
// A FAT12, FAT16 or FAT32 file system in a disk image: its geometry, the file allocation table
// (both copies, sectors read as they are needed) and its clusters.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "dos/image_file.h"

namespace dos {

enum class FatKind { Fat12, Fat16, Fat32 };

struct FatGeometry {
  FatKind kind = FatKind::Fat16;
  std::uint32_t bytesPerSector = 512;
  std::uint32_t clusterBytes = 0;
  std::uint32_t fatCount = 0;
  std::uint64_t fatOffset = 0;   // first FAT, in bytes from the file system's start
  std::uint64_t fatBytes = 0;    // one FAT copy
  std::uint64_t rootOffset = 0;  // fixed root folder of FAT12/16
  std::uint32_t rootEntries = 0;
  std::uint64_t dataOffset = 0;    // cluster 2
  std::uint32_t clusterCount = 0;  // clusters 2 .. clusterCount+1 exist
  std::uint32_t rootCluster = 0;   // FAT32's root folder; 0 for a fixed root
  std::uint32_t fsInfoSector = 0;  // FAT32; 0 when there is none
};

// The geometry a boot sector describes for a file system of `length` bytes, or `problem`.
std::optional<FatGeometry> ReadBootSector(std::string_view sector, std::uint64_t length,
                                          std::string& problem);

class FatVolume {
 public:
  static constexpr std::uint32_t kEnd = 0x0FFFFFFF;  // end of a chain, whatever the kind

  // nullptr with `problem` when the image holds no sound FAT file system.
  static std::unique_ptr<FatVolume> Open(std::unique_ptr<ImageFile> image, std::string& problem);

  const FatGeometry& geometry() const { return geometry_; }
  ImageFile& image() { return *image_; }
  const ImageFile& image() const { return *image_; }

  bool isCluster(std::uint32_t value) const {
    return value >= 2 && value < geometry_.clusterCount + 2;
  }
  bool isEnd(std::uint32_t value) const;
  std::uint64_t clusterOffset(std::uint32_t cluster) const {
    return geometry_.dataOffset + std::uint64_t{cluster - 2} * geometry_.clusterBytes;
  }

  // The FAT entry of `cluster` as the first copy has it (end of chain given as kEnd).
  std::optional<std::uint32_t> entry(std::uint32_t cluster);
  // Changes the entry in every copy; written by writeTable().
  bool setEntry(std::uint32_t cluster, std::uint32_t value);
  bool writeTable();
  // Lets go of the FAT sectors read so far (none that are still to be written), and of the
  // image's kept bytes where its write lock isn't held.
  void forgetTable() {
    if (dirty_.empty()) sectors_.clear();
    image_->forgetKept();
  }
  // The clusters of the chain from `first`, which must end after exactly `clusters` of them
  // (any number up to `clusters` when `exact` is false); nullopt with `problem` when it loops,
  // leaves the disk or ends early.
  std::optional<std::vector<std::uint32_t>> chain(std::uint32_t first, std::uint64_t clusters,
                                                  bool exact, std::string& problem);

  // A free cluster, searched from where the last search ended; it is then held back from
  // later searches until release(). nullopt when the disk is full or the FAT unreadable.
  std::optional<std::uint32_t> takeFreeCluster();
  void releaseTaken() { taken_.clear(); }
  // Keeps the FAT32 free count and next-free hint of FSInfo up to date.
  bool noteFreeChange(std::int64_t delta);
  // Counts the free clusters afresh (only after an interrupted write) and writes them to FSInfo.
  bool recountFree();
  std::uint32_t hint() const { return hint_; }

 private:
  FatVolume() = default;
  std::vector<unsigned char>* tableSector(std::uint64_t index);
  std::unique_ptr<ImageFile> image_;
  FatGeometry geometry_;
  std::map<std::uint64_t, std::vector<unsigned char>> sectors_;  // of the first copy
  std::set<std::uint64_t> dirty_;
  std::set<std::uint32_t> taken_;
  std::uint32_t hint_ = 2;
};

}  // namespace dos
