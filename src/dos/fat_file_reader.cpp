#include "dos/fat_file_reader.h"

#include <algorithm>

namespace dos {

std::unique_ptr<FatFileReader> FatFileReader::Open(FatVolume& volume, const FatEntry& entry,
                                                   std::string& problem) {
  std::uint32_t bytes = volume.geometry().clusterBytes;
  std::uint64_t clusters = (std::uint64_t{entry.size()} + bytes - 1) / bytes;
  std::uint32_t first = entry.firstCluster();
  if (volume.geometry().kind != FatKind::Fat32) first &= 0xFFFF;
  std::vector<std::uint32_t> chain;
  if (clusters > 0 || first != 0) {
    std::optional<std::vector<std::uint32_t>> found = volume.chain(first, clusters, true, problem);
    if (!found) return nullptr;
    chain = std::move(*found);
  }
  return std::unique_ptr<FatFileReader>(new FatFileReader(volume, std::move(chain), entry.size()));
}

long FatFileReader::read(unsigned char* buffer, std::size_t size) {
  std::uint32_t bytes = volume_.geometry().clusterBytes;
  std::size_t done = 0;
  while (done < size && position_ < size_) {
    std::uint64_t index = position_ / bytes, within = position_ % bytes;
    std::size_t count = static_cast<std::size_t>(
        std::min<std::uint64_t>({size - done, bytes - within, size_ - position_}));
    if (!volume_.image().read(volume_.clusterOffset(chain_[index]) + within, buffer + done, count))
      return done > 0 ? static_cast<long>(done) : -1;
    done += count;
    position_ += count;
  }
  return static_cast<long>(done);
}

}  // namespace dos
