#include "dos/fat_folder_index.h"

#include <algorithm>

#include "dos/upper_case.h"

namespace dos {

namespace {

long foldersRead = 0;

// As a look-up compares it: without regard to case.
ShortName ComparedName(const RawEntry& raw) {
  ShortName name;
  for (std::size_t i = 0; i < name.size(); ++i)
    name[i] = static_cast<unsigned char>(UpperAscii(static_cast<char>(raw[i])));
  return name;
}

std::size_t HashOf(const ShortName& name) {
  std::uint64_t hash = 14695981039346656037ull;
  for (unsigned char c : name) hash = (hash ^ c) * 1099511628211ull;
  hash ^= hash >> 33;  // the low bits, which pick the place, from all of them
  hash *= 0xFF51AFD7ED558CCDull;
  return static_cast<std::size_t>(hash ^ hash >> 33);
}

}  // namespace

long FatFolderIndex::FoldersRead() {
  return foldersRead;
}

bool FatFolderIndex::keptAt(const std::string& stamp) {
  if (!stamp.empty() && stamp == stamp_) return true;
  if (stamp.empty()) folders_.clear();
  for (auto& [first, folder] : folders_) folder.stale = true;
  stamp_ = stamp;
  return false;
}

void FatFolderIndex::forget() {
  for (auto& [first, folder] : folders_) folder.stale = true;
  stamp_.clear();
}

// Whether the two slots give a look-up the same answer, all but what their 32 bytes say of the
// file (its size, clusters, times and attributes but the kind).
bool SameNames(const RawEntry& a, const RawEntry& b) {
  return std::equal(a.begin(), a.begin() + 11, b.begin()) && (a[11] & 0x3F) == (b[11] & 0x3F) &&
         (a[11] & 0x08) == (b[11] & 0x08);
}

bool FatFolderIndex::reread(FatVolume& volume, FatFolder folder, Folder& into) {
  std::string problem;
  std::vector<RawEntry> slots;
  std::vector<std::uint64_t> locations;
  if (!ReadFolderSlots(volume, folder, slots, locations, problem)) return false;
  ++foldersRead;
  into.writes = volume.image().writeCount();
  into.stale = false;
  bool sameNames = !into.byName.empty() && slots.size() == into.slots.size() &&
                   locations == into.locations &&
                   std::equal(slots.begin(), slots.end(), into.slots.begin(), SameNames);
  into.slots = std::move(slots);
  into.locations = std::move(locations);
  if (sameNames) return true;
  std::size_t size = 16;
  while (size < into.slots.size() * 2) size *= 2;
  const std::size_t mask = size - 1;
  into.byName.assign(size, 0);
  into.names.resize(into.slots.size());
  for (std::size_t i = 0; i < into.slots.size(); ++i) {
    if (!IsNamedEntry(into.slots[i])) continue;
    const ShortName& name = into.names[i] = ComparedName(into.slots[i]);
    for (std::size_t at = HashOf(name) & mask;; at = (at + 1) & mask) {
      if (into.byName[at] == 0) {
        into.byName[at] = static_cast<std::uint32_t>(i + 1);
        break;
      }
      if (into.names[into.byName[at] - 1] == name) break;  // the first one is found
    }
  }
  return true;
}

std::optional<FatEntry> FatFolderIndex::find(FatVolume& volume, FatFolder folder,
                                             std::string_view component, std::string& problem) {
  std::optional<ShortName> cut = ShortNameOf(component);
  if (!cut) return std::nullopt;
  auto kept = folders_.find(folder.firstCluster);
  if (kept == folders_.end() || kept->second.byName.empty() || kept->second.stale ||
      kept->second.writes != volume.image().writeCount()) {
    // Most names are found near a folder's start: looked through as far as that, the folder
    // costs less than read whole. One that isn't there was looked through whole, and is then
    // read into the index for the next look-ups (kept where its names stayed as they were).
    std::optional<FatEntry> entry = FindEntry(volume, folder, component, problem);
    if (entry || !problem.empty()) return entry;
    if (kept == folders_.end()) kept = folders_.try_emplace(folder.firstCluster).first;
    // Damage is met as far as a look-up goes, as DOS meets it: such a folder is not kept.
    if (!reread(volume, folder, kept->second)) folders_.erase(kept);
    return std::nullopt;
  }
  const Folder& f = kept->second;
  const std::size_t mask = f.byName.size() - 1;
  for (std::size_t at = HashOf(*cut) & mask; f.byName[at] != 0; at = (at + 1) & mask) {
    std::size_t index = f.byName[at] - 1;
    if (f.names[index] == *cut)
      return EntryOfSlots(std::span(f.slots).first(index + 1),
                          std::span(f.locations).first(index + 1));
  }
  return std::nullopt;
}

}  // namespace dos
