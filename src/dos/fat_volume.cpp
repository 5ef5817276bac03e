/*
 * Reads the boot sector of a FAT12, FAT16 or FAT32 image into a geometry, then reads and changes
 * the allocation table through a cache of its sectors. Open needs ReadBootSector to succeed first,
 * since cluster limits and offsets come from that geometry. setEntry alters cached sectors only
 * and marks them dirty; writeTable later sends them to each FAT copy. For FAT12, setEntry also
 * remembers the old value of an entry split over two sectors, from which writeTable chooses the
 * sector order. The FSInfo free count goes another way: noteFreeChange and recountFree write it
 * straight to the image.
 */
#include "dos/fat_volume.h"

#include <algorithm>

namespace dos {

namespace {

// Goes from the highest byte down, so the result does not depend on the host's byte order: bytes
// 00 02 give 0x0200, 512. The caller makes sure that `at + size` lies within `bytes`, and `size`
// is at most 4.
std::uint32_t Little(std::string_view bytes, std::size_t at, int size) {
  std::uint32_t value = 0;
  for (int i = size - 1; i >= 0; --i)
    value = value << 8 | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
  return value;
}

void PutLittle(unsigned char* bytes, std::uint32_t value, int size) {
  for (int i = 0; i < size; ++i) bytes[i] = static_cast<unsigned char>(value >> (8 * i));
}

// Taking 1 away flips the lowest set bit and those below it, so the AND is 0 only when one bit was
// set: 512 & 511 is 0. Zero would pass that test too and is ruled out first.
bool PowerOfTwo(std::uint32_t value) {
  return value != 0 && (value & (value - 1)) == 0;
}

constexpr std::uint32_t kFsInfoLead = 0x41615252, kFsInfoStruct = 0x61417272;
constexpr std::uint32_t kUnknownFree = 0xFFFFFFFF;

}  // namespace

// The checks stand in an order the arithmetic relies on: sector and cluster sizes are proved
// before anything is divided by them, and the total before the data area is subtracted from it.
// Each refusal returns an empty geometry.
GeometryRead ReadBootSector(std::string_view s, std::uint64_t length) {
  auto bad = [&](const char* why) {
    return GeometryRead{
        FileError::UnknownMedium,
        {},
        std::string("has a damaged boot sector (") + why + "); check it with fsck.fat"};
  };
  // The fixed offsets read below reach byte 70 at most, so this one check covers them.
  if (s.size() < 512) return bad("too short");
  FatGeometry g;
  g.bytesPerSector = Little(s, 11, 2);
  std::uint32_t sectorsPerCluster = static_cast<unsigned char>(s[13]);
  std::uint32_t reserved = Little(s, 14, 2);
  g.fatCount = static_cast<unsigned char>(s[16]);
  g.rootEntries = Little(s, 17, 2);
  std::uint32_t totalSectors = Little(s, 19, 2);
  // The 16-bit total is 0 when the count stands in the 32-bit field instead.
  if (totalSectors == 0) totalSectors = Little(s, 32, 4);
  std::uint32_t fatSectors = Little(s, 22, 2);
  bool fat32Layout = fatSectors == 0;
  if (fat32Layout) fatSectors = Little(s, 36, 4);
  if (g.bytesPerSector < 512 || g.bytesPerSector > 4096 || !PowerOfTwo(g.bytesPerSector))
    return bad("bytes per sector");
  if (!PowerOfTwo(sectorsPerCluster) || sectorsPerCluster > 128) return bad("sectors per cluster");
  g.clusterBytes = g.bytesPerSector * sectorsPerCluster;
  if (g.clusterBytes > 64 * 1024) return bad("cluster size");
  if (reserved == 0) return bad("reserved sectors");
  if (g.fatCount < 1 || g.fatCount > 4) return bad("number of FATs");
  if (fatSectors == 0) return bad("FAT size");
  if (fat32Layout && g.rootEntries != 0) return bad("root folder size");
  std::uint64_t bps = g.bytesPerSector;
  // Rounded up to whole sectors: 224 root entries of 32 bytes are 7168 bytes, 14 sectors of 512.
  std::uint64_t rootSectors = (std::uint64_t{g.rootEntries} * 32 + bps - 1) / bps;
  // With 1 reserved sector, 2 FATs of 9 sectors and 14 root sectors the data starts at sector 33;
  // a disk of 2880 sectors, one per cluster, then has 2847 clusters and is FAT12.
  std::uint64_t dataSector = reserved + std::uint64_t{g.fatCount} * fatSectors + rootSectors;
  // Must come before the subtraction below, which is unsigned and would wrap to a huge cluster
  // count.
  if (totalSectors <= dataSector) return bad("total sectors");
  if (std::uint64_t{totalSectors} * bps > length)
    return bad("the image is shorter than its file system: truncated");
  std::uint64_t clusters = (totalSectors - dataSector) / sectorsPerCluster;
  if (clusters == 0) return bad("no clusters");
  // FAT32 by its layout, as Linux and mkfs.fat tell it (small FAT32 volumes exist); FAT12 or
  // FAT16 by the number of clusters.
  g.kind = fat32Layout ? FatKind::Fat32 : clusters < 4085 ? FatKind::Fat12 : FatKind::Fat16;
  // Cluster numbers start at 2, so 65524 clusters end at 0xFFF5, still below the 16-bit values
  // with a special meaning. The next check keeps FAT32 numbers below its end marks in the same
  // way.
  if (!fat32Layout && clusters >= 65525) return bad("FAT type");
  if (clusters > 0x0FFFFFF5) return bad("too many clusters");
  g.clusterCount = static_cast<std::uint32_t>(clusters);
  std::uint64_t entryBits = g.kind == FatKind::Fat12 ? 12 : g.kind == FatKind::Fat16 ? 16 : 32;
  g.fatOffset = std::uint64_t{reserved} * bps;
  g.fatBytes = std::uint64_t{fatSectors} * bps;
  // The table has two entries ahead of cluster 2, hence the + 2: 2849 entries of 12 bits need
  // 34188 of the 36864 bits in 9 sectors. Past this check, the entry of any valid cluster lies
  // inside the FAT.
  if ((clusters + 2) * entryBits > g.fatBytes * 8) return bad("FAT too small for its clusters");
  g.rootOffset = g.fatOffset + g.fatCount * g.fatBytes;
  g.dataOffset = dataSector * bps;
  std::size_t signature = fat32Layout ? 66 : 38;
  if (unsigned char mark = static_cast<unsigned char>(s[signature]); mark == 0x29 || mark == 0x28)
    g.volumeId = Little(s, signature + 1, 4);
  if (fat32Layout) {
    g.rootCluster = Little(s, 44, 4);
    if (g.rootCluster < 2 || g.rootCluster >= clusters + 2) return bad("root folder cluster");
    std::uint32_t info = Little(s, 48, 2);
    // Used only when it lies in the reserved area; a sector number of 0 means no FSInfo to the
    // rest of the code.
    if (info != 0 && info != 0xFFFF && info < reserved) g.fsInfoSector = info;
  } else if (g.rootEntries == 0) {
    return bad("root folder size");
  }
  return {FileError::None, g};
}

// Takes over the image: on failure it is released with the parameter, on success the volume owns
// it. A bad FSInfo sector does not fail the opening, as it holds only a free count and a search
// hint.
Opened<FatVolume> FatVolume::Open(std::unique_ptr<ImageFile> image) {
  std::string sector(512, '\0');
  if (!image->read(0, sector.data(), sector.size()))
    return {FileError::UnknownMedium, nullptr, "has no readable boot sector"};
  GeometryRead geometry = ReadBootSector(sector, image->length());
  if (geometry.code != FileError::None)
    return {geometry.code, nullptr, std::move(geometry.problem)};
  std::unique_ptr<FatVolume> volume(new FatVolume);
  volume->image_ = std::move(image);
  volume->geometry_ = geometry.value;
  if (volume->geometry_.fsInfoSector != 0) {
    std::string info(512, '\0');
    std::uint64_t at =
        std::uint64_t{volume->geometry_.fsInfoSector} * geometry.value.bytesPerSector;
    if (!volume->image_->read(at, info.data(), info.size()) || Little(info, 0, 4) != kFsInfoLead ||
        Little(info, 484, 4) != kFsInfoStruct) {
      volume->geometry_.fsInfoSector = 0;  // no usable FSInfo: nothing to keep up to date
    } else if (std::uint32_t next = Little(info, 492, 4); volume->isCluster(next)) {
      // Only a starting point for takeFreeCluster, which still checks each entry in the FAT, so an
      // outdated hint costs time and no correctness.
      volume->hint_ = next;
    }
  }
  return {FileError::None, std::move(volume)};
}

namespace {

// An entry takes one and a half bytes: cluster 341 starts at byte 511, the last of the first
// 512-byte sector, and runs on into the next.
std::uint64_t Fat12Byte(std::uint32_t cluster) {
  return cluster + cluster / 2;
}

// How a reader of the first FAT takes a value it may see for a moment: 0 the old or new
// value itself; 1 an end mark where the old or new value is one too (the same meaning);
// 2 free or a cluster of the volume (at worst a lost chain); 3 anything else (out of range,
// reserved, bad), which DOS, mtools and fsck refuse.
int Harm(const FatGeometry& g, std::uint32_t value, std::uint32_t old, std::uint32_t now) {
  auto end = [](std::uint32_t v) { return v >= 0xFF8; };
  if (value == old || value == now) return 0;
  if (end(value) && (end(old) || end(now))) return 1;
  if (value == 0 || (value >= 2 && value < g.clusterCount + 2)) return 2;
  return 3;
}

}  // namespace

namespace {

// What a reader sees between the two writes: {earlier sector first, later sector first}.
std::pair<int, int> Harms(const FatGeometry& g, std::uint32_t cluster, std::uint32_t old,
                          std::uint32_t now) {
  // The earlier sector holds the entry's low 4 bits (odd cluster) or low 8 bits (even one).
  std::uint32_t low = (cluster & 1) ? 0x00F : 0x0FF;
  // Cluster 341 going from 0x000 to 0xFFF reads 0x00F if the earlier sector is written first and
  // 0xFF0 if the later one is. On a volume of 2847 clusters the first looks like a cluster (2) and
  // the second is out of range (3).
  std::uint32_t earlierFirst = (now & low) | (old & ~low & 0xFFF);
  std::uint32_t laterFirst = (old & low) | (now & ~low & 0xFFF);
  return {Harm(g, earlierFirst, old, now), Harm(g, laterFirst, old, now)};
}

}  // namespace

// The harm that remains even with the better of the two orders; 0 means no reader can see a value
// other than the old or the new one.
int CrossingHarm(const FatGeometry& g, std::uint32_t cluster, std::uint32_t old,
                 std::uint32_t now) {
  auto [earlier, later] = Harms(g, cluster, old & 0xFFF, now & 0xFFF);
  return std::min(earlier, later);
}

// Freeing an end mark, 0xFFF to 0x000, needs the later sector first: a reader then meets 0x00F in
// between, not 0xFF0. On a tie the earlier sector goes first, which keeps the ascending order.
bool EarlierSectorFirst(const FatGeometry& g, std::uint32_t cluster, std::uint32_t old,
                        std::uint32_t now) {
  auto [earlier, later] = Harms(g, cluster, old & 0xFFF, now & 0xFFF);
  return earlier <= later;
}

// Entries of 2 or 4 bytes start at multiples of their width, so only FAT12 can split one.
bool FatVolume::crossesSector(std::uint32_t cluster) const {
  return geometry_.kind == FatKind::Fat12 &&
         Fat12Byte(cluster) % geometry_.bytesPerSector == geometry_.bytesPerSector - 1;
}

bool FatVolume::isEnd(std::uint32_t value) const {
  switch (geometry_.kind) {
    case FatKind::Fat12:
      return value >= 0xFF8;
    case FatKind::Fat16:
      return value >= 0xFFF8;
    case FatKind::Fat32:
      return value >= 0x0FFFFFF8;
  }
  return true;
}

// `index` counts from the start of the FAT, and only the first copy is read. A cached sector may
// hold changes not yet written. A failed read caches nothing, so a later call tries again.
std::vector<unsigned char>* FatVolume::tableSector(std::uint64_t index) {
  auto found = sectors_.find(index);
  if (found != sectors_.end()) return &found->second;
  std::vector<unsigned char> bytes(geometry_.bytesPerSector);
  if (!image_->readKept(geometry_.fatOffset + index * geometry_.bytesPerSector, bytes.data(),
                        bytes.size()))
    return nullptr;
  return &sectors_.emplace(index, std::move(bytes)).first->second;
}

// Folds the whole range of end marks into kEnd so that callers test one value; rawEntry keeps the
// exact mark, which the FAT12 write order needs.
std::optional<std::uint32_t> FatVolume::entry(std::uint32_t cluster) {
  std::optional<std::uint32_t> value = rawEntry(cluster);
  if (!value) return std::nullopt;
  return isEnd(*value) ? kEnd : *value;
}

std::optional<std::uint32_t> FatVolume::rawEntry(std::uint32_t cluster) {
  if (cluster >= geometry_.clusterCount + 2) return std::nullopt;
  std::uint64_t bps = geometry_.bytesPerSector;
  std::uint64_t byte = geometry_.kind == FatKind::Fat12   ? cluster + cluster / 2
                       : geometry_.kind == FatKind::Fat16 ? std::uint64_t{cluster} * 2
                                                          : std::uint64_t{cluster} * 4;
  int width = geometry_.kind == FatKind::Fat12 ? 2 : geometry_.kind == FatKind::Fat16 ? 2 : 4;
  std::uint32_t value = 0;
  std::vector<unsigned char>* sector = tableSector(byte / bps);
  if (!sector) return std::nullopt;
  for (int i = width - 1; i >= 0; --i) {
    std::uint64_t at = byte + static_cast<std::uint64_t>(i);
    if (at / bps != byte / bps) {  // an entry of FAT12 may cross a sector boundary
      std::vector<unsigned char>* next = tableSector(at / bps);
      if (!next) return std::nullopt;
      value = value << 8 | (*next)[at % bps];
    } else {
      value = value << 8 | (*sector)[at % bps];
    }
  }
  // Two entries share three bytes: an odd cluster has the upper 12 of the 16 bits read, an even
  // one the lower 12.
  if (geometry_.kind == FatKind::Fat12) value = (cluster & 1) ? value >> 4 : value & 0xFFF;
  if (geometry_.kind == FatKind::Fat32) value &= 0x0FFFFFFF;
  return value;
}

// Changes the cached first FAT only; no copy in the image changes before writeTable. Entries 0 and
// 1 are refused, as they belong to no cluster.
bool FatVolume::setEntry(std::uint32_t cluster, std::uint32_t value) {
  if (!isCluster(cluster)) return false;
  std::uint64_t bps = geometry_.bytesPerSector;
  // `mask` names the bits to replace; the others belong to the neighbouring entry, or are FAT32's
  // reserved bits, and must survive.
  auto setByte = [&](std::uint64_t at, unsigned char mask, unsigned char bits) {
    std::vector<unsigned char>* sector = tableSector(at / bps);
    if (!sector) return false;
    unsigned char& b = (*sector)[at % bps];
    b = static_cast<unsigned char>((b & ~mask) | (bits & mask));
    dirty_.insert(at / bps);
    return true;
  };
  // Only the first old value is kept: until writeTable runs, that is what the image holds, however
  // often the entry changes in the cache.
  if (crossesSector(cluster) && !crossingChanged_.count(cluster)) {
    std::optional<std::uint32_t> old = rawEntry(cluster);
    if (!old) return false;
    crossingChanged_[cluster] = *old;
  }
  switch (geometry_.kind) {
    case FatKind::Fat12: {
      std::uint32_t v = value & 0xFFF;
      std::uint64_t at = cluster + cluster / 2;
      // For 0xABC an odd cluster puts C in the high half of the first byte and AB in the second;
      // an even one puts BC in the first and A in the low half of the second.
      if (cluster & 1)
        return setByte(at, 0xF0, static_cast<unsigned char>(v << 4)) &&
               setByte(at + 1, 0xFF, static_cast<unsigned char>(v >> 4));
      return setByte(at, 0xFF, static_cast<unsigned char>(v)) &&
             setByte(at + 1, 0x0F, static_cast<unsigned char>(v >> 8));
    }
    case FatKind::Fat16: {
      std::uint64_t at = std::uint64_t{cluster} * 2;
      return setByte(at, 0xFF, static_cast<unsigned char>(value)) &&
             setByte(at + 1, 0xFF, static_cast<unsigned char>(value >> 8));
    }
    case FatKind::Fat32: {
      std::uint64_t at = std::uint64_t{cluster} * 4;
      for (int i = 0; i < 4; ++i)  // the top four bits are reserved and kept as they are
        if (!setByte(at + static_cast<std::uint64_t>(i), i == 3 ? 0x0F : 0xFF,
                     static_cast<unsigned char>(value >> (8 * i))))
          return false;
      return true;
    }
  }
  return false;
}

// Marks a sector dirty without changing it, so that the next writeTable puts the first FAT's
// content into each copy. It is loaded here because writeTable takes its bytes from the cache.
bool FatVolume::rewriteSector(std::uint64_t index) {
  if (index >= geometry_.fatBytes / geometry_.bytesPerSector || !tableSector(index)) return false;
  dirty_.insert(index);
  return true;
}

bool FatVolume::writeTable() {
  // Sectors go out in ascending order, copy after copy: the first FAT is whole before the
  // second is touched. A FAT12 entry that crosses from sector k into k+1 is two writes; where
  // its later half must go first (EarlierSectorFirst), k+1 is written before k, and a run of
  // such entries is written backwards. Every other entry lies in one sector and changes in one
  // write. Callers that need an order between entries write the table between them.
  std::vector<std::uint64_t> order(dirty_.begin(), dirty_.end());
  // A sector boundary cuts at most one entry, so the first match decides.
  auto laterFirst = [&](std::uint64_t k) {  // the entry crossing from k into k+1, if any
    for (const auto& [cluster, old] : crossingChanged_)
      if (Fat12Byte(cluster) / geometry_.bytesPerSector == k)
        return !EarlierSectorFirst(geometry_, cluster, old, rawEntry(cluster).value_or(0));
    return false;
  };
  // With sectors 4, 5 and 6 dirty and only the entry crossing from 4 into 5 needing its later half
  // first, the order becomes 5, 4, 6.
  for (std::size_t start = 0; start < order.size();) {
    std::size_t end = start + 1;
    while (end < order.size() && order[end] == order[end - 1] + 1 && laterFirst(order[end - 1]))
      ++end;
    std::reverse(order.begin() + static_cast<std::ptrdiff_t>(start),
                 order.begin() + static_cast<std::ptrdiff_t>(end));
    start = end;
  }
  for (std::uint32_t copy = 0; copy < geometry_.fatCount; ++copy)
    for (std::uint64_t index : order)
      if (!image_->write(
              geometry_.fatOffset + copy * geometry_.fatBytes + index * geometry_.bytesPerSector,
              sectors_[index].data(), geometry_.bytesPerSector))
        return false;
  // Reached only when each copy is written. After a failure the dirty marks and old values stay,
  // so another call sends all these sectors again.
  dirty_.clear();
  crossingChanged_.clear();
  return true;
}

// With `exact`, `clusters` is the length the chain must have; without it, a ceiling that stops a
// loop. An empty file has no chain to ask for: a first cluster of 0 is reported as damage.
ChainResult FatVolume::chain(std::uint32_t first, std::uint64_t clusters, bool exact) {
  auto damaged = [](std::string why) { return ChainResult{FileError::DeviceFault, {}, why}; };
  std::vector<std::uint32_t> result;
  std::uint32_t cluster = first;
  while (true) {
    // Also catches a link to a free, reserved or bad entry, since the value just read is tested
    // here on the next pass.
    if (!isCluster(cluster)) return damaged("has a damaged FAT: a chain points outside the disk");
    if (result.size() >= clusters)
      return damaged(exact ? "has a damaged FAT: a chain is longer than its file"
                           : "has a damaged FAT: a folder's chain loops");
    result.push_back(cluster);
    std::optional<std::uint32_t> next = entry(cluster);
    if (!next) return damaged("has an unreadable FAT");
    if (*next == kEnd) break;
    cluster = *next;
  }
  if (exact && result.size() != clusters)
    return damaged("has a damaged FAT: a chain is shorter than its file");
  return {FileError::None, std::move(result)};
}

// The cluster is only set aside in taken_, so that it is not handed out twice; its FAT entry stays
// free until the caller sets it. An empty result means either no suitable cluster or an unreadable
// FAT.
std::optional<std::uint32_t> FatVolume::takeFreeCluster(
    const std::function<bool(std::uint32_t)>& accept) {
  std::uint32_t count = geometry_.clusterCount;
  std::uint32_t start = isCluster(hint_) ? hint_ : 2;
  for (std::uint32_t step = 0; step < count; ++step) {
    // Wraps past the last cluster: with 10 clusters and a start of 9 the search visits 9, 10, 11,
    // then 2. Each cluster is tried once.
    std::uint32_t cluster = 2 + (start - 2 + step) % count;
    // Clusters whose FAT12 entry crosses a sector are passed over, so linking a new chain never
    // needs an entry changed in two writes.
    if (taken_.count(cluster) || crossesSector(cluster) || (accept && !accept(cluster))) continue;
    std::optional<std::uint32_t> value = entry(cluster);
    if (!value) return std::nullopt;
    if (*value == 0) {
      taken_.insert(cluster);
      hint_ = cluster + 1 < count + 2 ? cluster + 1 : 2;
      return cluster;
    }
  }
  return std::nullopt;
}

// `delta` is positive for clusters freed and negative for clusters taken. A volume without FSInfo
// has nothing to update and counts as success.
bool FatVolume::noteFreeChange(std::int64_t delta) {
  if (geometry_.fsInfoSector == 0) return true;
  std::uint64_t at = std::uint64_t{geometry_.fsInfoSector} * geometry_.bytesPerSector;
  std::string info(512, '\0');
  if (!image_->read(at, info.data(), info.size())) return false;
  std::uint32_t free = Little(info, 488, 4);
  if (free != kUnknownFree && free <= geometry_.clusterCount) {
    std::int64_t now = std::int64_t{free} + delta;
    // A sum that cannot be right turns into "unknown": 5 free with a delta of -8 is not stored as
    // a wrapped number. A count already unknown or too large is left as it was.
    free = now < 0 || now > geometry_.clusterCount ? kUnknownFree : static_cast<std::uint32_t>(now);
  }
  auto* bytes = reinterpret_cast<unsigned char*>(info.data());
  PutLittle(bytes + 488, free, 4);
  PutLittle(bytes + 492, hint_, 4);
  return image_->write(at, info.data(), info.size());
}

// Counts from the FAT itself, cached changes included, so it does not depend on the stored count.
// The stored search hint is left alone.
bool FatVolume::recountFree() {
  if (geometry_.fsInfoSector == 0) return true;
  std::uint64_t at = std::uint64_t{geometry_.fsInfoSector} * geometry_.bytesPerSector;
  std::string info(512, '\0');
  if (!image_->read(at, info.data(), info.size())) return false;
  std::uint32_t free = 0;
  for (std::uint32_t cluster = 2; cluster < geometry_.clusterCount + 2; ++cluster) {
    std::optional<std::uint32_t> value = entry(cluster);
    if (!value) return false;
    if (*value == 0) ++free;
  }
  // With dirty sectors the cache must stay, as it holds the only copy of changes not yet written.
  if (dirty_.empty()) sectors_.clear();  // the count read every FAT sector: let them go
  PutLittle(reinterpret_cast<unsigned char*>(info.data()) + 488, free, 4);
  return image_->write(at, info.data(), info.size());
}

}  // namespace dos
