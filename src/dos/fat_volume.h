#pragma once
// A FAT12, FAT16 or FAT32 file system in a disk image: its geometry, the file allocation table
// (both copies, sectors read as they are needed) and its clusters.

#include <cstdint>
#include <functional>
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
  std::uint32_t volumeId = 0;      // the serial number mkfs or FORMAT gave it; 0 when none
};

// The geometry a boot sector describes for a file system of `length` bytes, or UnknownMedium
// and why not.
using GeometryRead = DriveResult<FileError, FatGeometry>;
GeometryRead ReadBootSector(std::string_view sector, std::uint64_t length);

// Which clusters belong to a file or folder of the volume, from one walk over all of them.
struct ClusterOwners {
  std::vector<bool> owned;  // by cluster number
  std::string damage;       // the first damage met; empty when every chain is whole, owned once
};

// A FAT12 entry that crosses a sector boundary changes in two sector writes; between them a
// reader of the first FAT sees the half written first with the other half as it was.
// CrossingHarm tells how bad that is in the better order: 0 none (one half stays as it is, so
// one write does it), 1 an end mark where the old or new value is one too, 2 free or a cluster
// of the volume (a lost chain at worst), 3 out of range. EarlierSectorFirst gives that order.
int CrossingHarm(const FatGeometry& geometry, std::uint32_t cluster, std::uint32_t old,
                 std::uint32_t now);
bool EarlierSectorFirst(const FatGeometry& geometry, std::uint32_t cluster, std::uint32_t old,
                        std::uint32_t now);

using ChainResult = DriveResult<FileError, std::vector<std::uint32_t>>;

class FatVolume {
 public:
  static constexpr std::uint32_t kEnd = 0x0FFFFFFF;  // end of a chain, whatever the kind

  // UnknownMedium, and why, when the image holds no sound FAT file system.
  static Opened<FatVolume> Open(std::unique_ptr<ImageFile> image);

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
  // The same with end marks as they are (0xFF8 to 0xFFF on FAT12, ...).
  std::optional<std::uint32_t> rawEntry(std::uint32_t cluster);
  // Changes the entry in every copy; written by writeTable().
  bool setEntry(std::uint32_t cluster, std::uint32_t value);
  bool writeTable();
  // Has writeTable() write that sector of the first copy into every copy, changed or not.
  bool rewriteSector(std::uint64_t index);
  // Lets go of the FAT sectors read so far (none that are still to be written), and of what
  // was learnt from them: another program may change the FAT between two of our operations;
  // also of the image's kept bytes where its write lock isn't held.
  void forgetTable() {
    if (dirty_.empty()) sectors_.clear();
    owners_.reset();
    image_->forgetKept();
  }
  // A FAT12 entry whose two bytes lie in two sectors of the table: no single sector write
  // changes it.
  bool crossesSector(std::uint32_t cluster) const;
  // The clusters of the chain from `first`, which must end after exactly `clusters` of them
  // (any number up to `clusters` when `exact` is false); DeviceFault, and why, when it loops,
  // leaves the disk or ends early.
  ChainResult chain(std::uint32_t first, std::uint64_t clusters, bool exact);

  // A free cluster, searched from where the last search ended; it is then held back from
  // later searches until release(). Never one whose FAT12 entry crosses a sector, and only one
  // that `accept` takes when it is given. nullopt when there is none or the FAT is unreadable.
  std::optional<std::uint32_t> takeFreeCluster(
      const std::function<bool(std::uint32_t)>& accept = {});
  void releaseTaken() { taken_.clear(); }
  // Keeps the FAT32 free count and next-free hint of FSInfo up to date.
  bool noteFreeChange(std::int64_t delta);
  // Counts the free clusters afresh (only after an interrupted write) and writes them to FSInfo.
  bool recountFree();
  std::uint32_t hint() const { return hint_; }

  // The owners of every cluster, as the last walk found them; none until a walk (fat_check.h)
  // and again none after forgetTable().
  std::optional<ClusterOwners>& owners() { return owners_; }
  // Damage found in this run: nothing more is written to the volume until the process ends.
  const std::string& damage() const { return damage_; }
  void noteDamage(const std::string& why) {
    if (damage_.empty()) damage_ = why;
  }

 private:
  FatVolume() = default;
  std::vector<unsigned char>* tableSector(std::uint64_t index);
  std::unique_ptr<ImageFile> image_;
  FatGeometry geometry_;
  std::map<std::uint64_t, std::vector<unsigned char>> sectors_;  // of the first copy
  std::set<std::uint64_t> dirty_;
  // FAT12 entries crossing a sector that changed since the last writeTable(): their old value.
  std::map<std::uint32_t, std::uint32_t> crossingChanged_;
  std::set<std::uint32_t> taken_;
  std::optional<ClusterOwners> owners_;
  std::string damage_;
  std::uint32_t hint_ = 2;
};

}  // namespace dos
