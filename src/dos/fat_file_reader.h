#pragma once
// A file of a FAT file system read in blocks, cluster by cluster.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dos/fat_directory.h"

namespace dos {

class FatFileReader {
 public:
  // nullptr with `problem` when the file's chain doesn't fit its size.
  static std::unique_ptr<FatFileReader> Open(FatVolume& volume, const FatEntry& entry,
                                             std::string& problem);
  // Bytes read (0 at the end), or -1 when the image can't be read.
  long read(unsigned char* buffer, std::size_t size);

 private:
  FatFileReader(FatVolume& volume, std::vector<std::uint32_t> chain, std::uint32_t size)
      : volume_(volume), chain_(std::move(chain)), size_(size) {}
  FatVolume& volume_;
  std::vector<std::uint32_t> chain_;
  std::uint32_t size_;
  std::uint64_t position_ = 0;
};

}  // namespace dos
