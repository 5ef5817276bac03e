#pragma once
// A file of a FAT file system read in blocks, cluster by cluster, its chain followed only as
// far as the reads go: damage past the data a read needs doesn't fail it, as on DOS.

#include <cstdint>
#include <memory>
#include <string>

#include "dos/drive.h"
#include "dos/fat_directory.h"

namespace dos {

class FatFileReader;
using FatFileOpened = Opened<FatFileReader>;

class FatFileReader {
 public:
  // DeviceFault when the entry can't be a file's (a size without a first cluster).
  static FatFileOpened Open(FatVolume& volume, const FatEntry& entry);
  // DeviceFault, and why, when the image can't be read or the chain breaks off before the data
  // asked for; what came before that is given first.
  ReadResult read(unsigned char* buffer, std::size_t size);

 private:
  FatFileReader(FatVolume& volume, std::uint32_t first, std::uint32_t size)
      : volume_(volume), cluster_(first), size_(size) {}
  // Moves on to the cluster that holds `position_`; false with `problem_`.
  bool follow();
  FatVolume& volume_;
  std::uint32_t cluster_;  // the one that holds the data at clusterIndex_
  std::uint64_t clusterIndex_ = 0;
  std::uint32_t size_;
  std::uint64_t position_ = 0;
  std::string problem_;
};

}  // namespace dos
