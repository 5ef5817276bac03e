/*
 * Reads a file's bytes in order by stepping along its cluster chain as the position moves on. Open
 * checks the first cluster, and read calls follow before each piece to bring the current cluster
 * up to the position. Damage met on the way is noted on the volume.
 */
#include "dos/fat_file_reader.h"

#include <algorithm>

#include "dos/fat_check.h"

namespace dos {

FatFileOpened FatFileReader::Open(FatVolume& volume, const FatEntry& entry) {
  std::uint32_t first = entry.firstCluster();
  if (volume.geometry().kind != FatKind::Fat32) first &= 0xFFFF;
  // An empty file needs no valid first cluster, since read never gets as far as its chain.
  if (entry.size() > 0 && !volume.isCluster(first))
    return {FileError::DeviceFault, nullptr, "has a damaged FAT: a chain points outside the disk"};
  return {FileError::None,
          std::unique_ptr<FatFileReader>(new FatFileReader(volume, first, entry.size()))};
}

bool FatFileReader::follow() {
  // With clusters of 2048, position 5000 wants index 2. The chain is only followed forward, so the
  // position must never go back.
  std::uint64_t wanted = position_ / volume_.geometry().clusterBytes;
  while (clusterIndex_ < wanted) {
    std::optional<std::uint32_t> next = volume_.entry(cluster_);
    if (!next) {
      problem_ = "has an unreadable FAT";
      return false;
    }
    // The current cluster stays as it was, so a repeated read fails at the same link.
    if (*next == FatVolume::kEnd || !volume_.isCluster(*next)) {
      problem_ = DamageProblem(*next == FatVolume::kEnd ? "a chain is shorter than its file"
                                                        : "a chain points outside the disk");
      volume_.noteDamage(problem_);  // found on the way: nothing more is written to it
      return false;
    }
    cluster_ = *next;
    ++clusterIndex_;  // a loop ends with the file's size: no read goes on for ever
  }
  return true;
}

ReadResult FatFileReader::read(unsigned char* buffer, std::size_t size) {
  std::uint32_t bytes = volume_.geometry().clusterBytes;
  std::size_t done = 0;
  auto failed = [&]() -> ReadResult {
    if (done > 0) return {FileError::None, done};  // the next read meets it again
    return {FileError::DeviceFault, 0, problem_};
  };
  while (done < size && position_ < size_) {
    if (!follow()) return failed();
    std::uint64_t within = position_ % bytes;
    // Ends at the buffer, the cluster or the file, whichever comes first: at 5000 of 6000 bytes,
    // with 4096 asked and clusters of 2048, min(4096, 1144, 1000) = 1000.
    std::size_t count = static_cast<std::size_t>(
        std::min<std::uint64_t>({size - done, bytes - within, size_ - position_}));
    if (!volume_.image().read(volume_.clusterOffset(cluster_) + within, buffer + done, count)) {
      problem_ = "has an unreadable cluster";
      return failed();
    }
    done += count;
    position_ += count;
  }
  return {FileError::None, done};
}

}  // namespace dos
