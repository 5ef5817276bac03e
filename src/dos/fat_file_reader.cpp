/*
 * Reads a file front to back along its cluster chain. Each round of a read first moves to the
 * cluster that covers the position, then copies bytes from within that one cluster. Position and
 * cluster only go forward. A failure after some bytes returns those bytes; the next call tries the
 * same spot again.
 */
#include "dos/fat_file_reader.h"

#include <algorithm>

#include "dos/fat_check.h"

namespace dos {

std::unique_ptr<FatFileReader> FatFileReader::Open(FatVolume& volume, const FatEntry& entry,
                                                   std::string& problem) {
  std::uint32_t first = entry.firstCluster();
  if (volume.geometry().kind != FatKind::Fat32) first &= 0xFFFF;
  // An empty file may hold any first cluster, as it is never followed.
  if (entry.size() > 0 && !volume.isCluster(first)) {
    problem = "has a damaged FAT: a chain points outside the disk";
    return nullptr;
  }
  return std::unique_ptr<FatFileReader>(new FatFileReader(volume, first, entry.size()));
}

bool FatFileReader::follow() {
  // With 4096-byte clusters, position 10000 lies in cluster index 2.
  std::uint64_t wanted = position_ / volume_.geometry().clusterBytes;
  while (clusterIndex_ < wanted) {
    std::optional<std::uint32_t> next = volume_.entry(cluster_);
    if (!next) {
      problem_ = "has an unreadable FAT";
      return false;
    }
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

long FatFileReader::read(unsigned char* buffer, std::size_t size) {
  std::uint32_t bytes = volume_.geometry().clusterBytes;
  std::size_t done = 0;
  while (done < size && position_ < size_) {
    if (!follow()) return done > 0 ? static_cast<long>(done) : -1;
    std::uint64_t within = position_ % bytes;
    // With 4096-byte clusters, 512 bytes asked at position 4000 come as 96, then 416, if the file
    // is long enough.
    std::size_t count = static_cast<std::size_t>(
        std::min<std::uint64_t>({size - done, bytes - within, size_ - position_}));
    if (!volume_.image().read(volume_.clusterOffset(cluster_) + within, buffer + done, count)) {
      problem_ = "has an unreadable cluster";
      return done > 0 ? static_cast<long>(done) : -1;
    }
    done += count;
    position_ += count;
  }
  return static_cast<long>(done);
}

}  // namespace dos
