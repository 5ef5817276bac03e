#include "dos/fat_folder_index.h"

#include <algorithm>
#include <cstring>

namespace dos {

namespace {

long slotsRead = 0;

// A to Z for a to z in each byte of `word`, every other byte as it is (UpperAscii, eight at once).
std::uint64_t UpperBytes(std::uint64_t word) {
  constexpr std::uint64_t kEach = 0x0101010101010101ull;
  std::uint64_t low = word & 0x7F * kEach;
  std::uint64_t fromA = low + (0x80 - 'a') * kEach, pastZ = low + (0x80 - 'z' - 1) * kEach;
  std::uint64_t lower = fromA & ~pastZ & ~word & 0x80 * kEach;
  return word - (lower >> 2);
}

}  // namespace

// As a look-up compares it: without regard to case.
NameKey NameKey::Of(const unsigned char* name) {
  std::uint64_t base = 0, extension = 0;
  std::memcpy(&base, name, 8);
  std::memcpy(&extension, name + 8, 3);
  return {UpperBytes(base), UpperBytes(extension)};
}

std::size_t NameKey::hash() const {
  // Names differ in a few bytes anywhere: every bit of them stirred into the low ones, which
  // pick the place.
  std::uint64_t mixed = base ^ (extension * 0x9E3779B97F4A7C15ull);
  mixed = (mixed ^ mixed >> 33) * 0xFF51AFD7ED558CCDull;
  mixed = (mixed ^ mixed >> 33) * 0xC4CEB9FE1A85EC53ull;
  return static_cast<std::size_t>(mixed ^ mixed >> 33);
}

long FatFolderIndex::SlotsRead() {
  return slotsRead;
}

bool FatFolderIndex::keptAt(const std::string& stamp) {
  if (!stamp.empty() && stamp == stamp_) return true;
  for (auto& [first, folder] : folders_) folder.stale = true;
  stamp_ = stamp;
  return false;
}

// Their memory is kept for the next reading: a big folder's pages are not asked for again.
void FatFolderIndex::Folder::reset(std::uint64_t writesNow) {
  slots.clear();
  locations.clear();
  names.clear();
  byName.clear();
  ended = false;
  stale = false;
  hashed = false;
  readAt.clear();
  writes = writesNow;
}

void FatFolderIndex::changed(FatVolume& volume, const std::string& from, const std::string& to,
                             std::uint64_t location, const RawEntry* raw) {
  if (from.empty() || to.empty()) return;
  for (auto& [first, f] : folders_) {
    if (f.slots.empty() || f.readAt != from) continue;
    auto at = raw ? std::find(f.locations.begin(), f.locations.end(), location) : f.locations.end();
    if (!raw) {
    } else if (at == f.locations.end()) {
      if (f.ended) {  // a new slot where the end marker was: read again
        std::optional<std::optional<std::uint64_t>> next = f.after(volume);
        if (!next || *next == location) continue;
      }
    } else {
      std::size_t i = static_cast<std::size_t>(at - f.locations.begin());
      NameKey key = NameKey::Of(raw->data());
      bool renamed = !(key == f.names[i]) || IsNamedEntry(*raw) != IsNamedEntry(f.slots[i]);
      f.slots[i] = *raw;
      f.names[i] = key;
      if (renamed) {
        f.byName.clear();
        f.name(0);
      }
    }
    f.stale = false;
    f.readAt = to;
    f.writes = volume.image().writeCount();
  }
  if (stamp_ == to) return;
  for (auto& [first, f] : folders_) f.stale |= f.readAt != to;
  stamp_ = to;
}

namespace {

std::uint32_t ClusterOf(const FatGeometry& g, std::uint64_t at) {
  return static_cast<std::uint32_t>((at - g.dataOffset) / g.clusterBytes + 2);
}

bool StartsCluster(const FatGeometry& g, std::uint64_t at) {
  return at >= g.dataOffset && ((at - g.dataOffset) & (g.clusterBytes - 1)) == 0;  // a power of 2
}

}  // namespace

std::optional<std::optional<std::uint64_t>> FatFolderIndex::Folder::after(FatVolume& volume) const {
  const FatGeometry& g = volume.geometry();
  std::uint64_t next = locations.back() + 32;
  if (locations.back() < g.dataOffset)  // the fixed root folder
    return next < g.rootOffset + std::uint64_t{g.rootEntries} * 32
               ? std::optional<std::uint64_t>(next)
               : std::nullopt;
  if (!StartsCluster(g, next)) return std::optional<std::uint64_t>(next);
  std::optional<std::uint32_t> link = volume.entry(ClusterOf(g, locations.back()));
  if (!link) return std::nullopt;
  if (*link == FatVolume::kEnd) return std::optional<std::optional<std::uint64_t>>(std::nullopt);
  if (!volume.isCluster(*link)) return std::nullopt;
  return std::optional<std::uint64_t>(volume.clusterOffset(*link));
}

bool FatFolderIndex::Folder::readAgain(FatVolume& volume) {
  const FatGeometry& g = volume.geometry();
  const std::size_t kept = slots.size();
  auto clusterOf = [&](std::uint64_t at) { return ClusterOf(g, at); };
  auto startsCluster = [&](std::uint64_t at) { return StartsCluster(g, at); };
  // Where the folder runs on into another cluster, it still leads there.
  for (std::size_t i = 1; i < kept; ++i)
    if (startsCluster(locations[i]) &&
        volume.entry(clusterOf(locations[i - 1])) != clusterOf(locations[i]))
      return false;
  std::vector<RawEntry>& now = scratch_;
  now.resize(kept);
  for (std::size_t first = 0; first < kept;) {
    std::size_t end = first + 1;
    while (end < kept && locations[end] == locations[end - 1] + 32) ++end;
    if (!volume.image().read(locations[first], now[first].data(), (end - first) * 32)) return false;
    first = end;
  }
  slotsRead += static_cast<long>(kept);
  // A change of ours or DOS's rewrites a slot or two: the others keep their names.
  bool renamed = false;
  if (std::memcmp(now.data(), slots.data(), kept * sizeof(RawEntry)) != 0)
    for (std::size_t i = 0; i < kept; ++i) {
      if (now[i] == slots[i]) continue;
      NameKey key = NameKey::Of(now[i].data());
      renamed |= !(key == names[i]) || IsNamedEntry(now[i]) != IsNamedEntry(slots[i]);
      names[i] = key;
      slots[i] = now[i];
    }
  // What followed the last slot kept: the end marker still, or a slot written since, which the
  // next look-up that misses reads on to.
  if (ended && kept > 0) {
    std::optional<std::optional<std::uint64_t>> next = after(volume);
    if (!next) return false;
    RawEntry following{};
    if (*next && !volume.image().read(**next, following.data(), following.size())) return false;
    ended = !*next || following[0] == 0;
  }
  if (renamed) {
    byName.clear();
    name(0);
  }
  stale = false;
  writes = volume.image().writeCount();
  return true;
}

std::optional<std::size_t> FatFolderIndex::Folder::slotOf(const NameKey& name) const {
  if (!hashed) {  // the first named slot of that name, as the table would give it
    for (std::size_t i = 0; i < names.size(); ++i)
      if (names[i] == name && IsNamedEntry(slots[i])) return i;
    return std::nullopt;
  }
  if (byName.empty()) return std::nullopt;
  const std::size_t mask = byName.size() - 1;
  for (std::size_t at = name.hash() & mask; byName[at] != 0; at = (at + 1) & mask)
    if (names[byName[at] - 1] == name) return byName[at] - 1;
  return std::nullopt;
}

void FatFolderIndex::Folder::name(std::size_t first) {
  if (!hashed) return;
  if (slots.size() * 2 > byName.size()) {  // half full at most: rebuilt larger
    std::size_t size = 16;
    while (size < std::max(slots.size(), slots.capacity()) * 2) size *= 2;
    byName.assign(size, 0);
    first = 0;
  }
  const std::size_t mask = byName.size() - 1;
  for (std::size_t i = first; i < slots.size(); ++i) {
    if (!IsNamedEntry(slots[i])) continue;
    const NameKey& name = names[i];
    for (std::size_t at = name.hash() & mask;; at = (at + 1) & mask) {
      if (byName[at] == 0) {
        byName[at] = static_cast<std::uint32_t>(i + 1);
        break;
      }
      if (names[byName[at] - 1] == name) break;  // the first one is found
    }
  }
}

FoundEntry FatFolderIndex::find(FatVolume& volume, FatFolder folder, std::string_view component) {
  std::optional<std::array<unsigned char, 11>> shortName = ShortNameOf(component);
  if (!shortName) return {};
  const NameKey cut = NameKey::Of(shortName->data());
  auto kept = folders_.try_emplace(folder.firstCluster).first;
  Folder& f = kept->second;
  if (f.slots.empty() ||
      ((f.stale || f.writes != volume.image().writeCount()) && !f.readAgain(volume)))
    f.reset(volume.image().writeCount());
  f.readAt = stamp_;
  if (!f.hashed && ++f.lookUps > kLookUpsBeforeTable) {
    f.hashed = true;
    f.byName.clear();
    f.name(0);
  }
  std::optional<std::size_t> slot = f.slotOf(cut);
  if (!slot && !f.ended) {
    std::size_t first = f.slots.size();
    DriveResult<FileError, bool> read = ReadMoreFolderSlots(
        volume, folder, f.slots, f.locations, [&](std::size_t from) -> std::optional<std::size_t> {
          for (std::size_t i = from; i < f.slots.size(); ++i)
            if (f.names.emplace_back(NameKey::Of(f.slots[i].data())) == cut &&
                IsNamedEntry(f.slots[i]))
              return i;
          return std::nullopt;
        });
    if (read.code != FileError::None) {
      f.reset(0);  // met again by the next look-up that reads so far, as DOS meets it
      return {read.code, std::nullopt, std::move(read.problem)};
    }
    f.ended = read.value;
    slotsRead += static_cast<long>(f.slots.size() - first);
    f.name(first);
    if (!f.ended) slot = f.slots.size() - 1;
  }
  if (!slot) return {};
  return {FileError::None, EntryOfSlots(std::span(f.slots).first(*slot + 1),
                                        std::span(f.locations).first(*slot + 1))};
}

}  // namespace dos
