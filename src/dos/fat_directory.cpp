#include "dos/fat_directory.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "dos/cp437.h"
#include "dos/upper_case.h"

namespace dos {

namespace {

constexpr unsigned char kLongNameAttributes = 0x0F;
constexpr unsigned char kLabelAttribute = 0x08;
constexpr unsigned char kDeleted = 0xE5;
constexpr std::string_view kNotInShortNames = "\"*+,./:;<=>?[\\]| ";

// Printable ASCII stands for itself; a unit without a code of 0x80 or above becomes '?', so
// different long names can come out alike.
char CodeOfUnit(unsigned unit) {
  if (unit >= 0x20 && unit < 0x7F) return static_cast<char>(unit);
  std::optional<unsigned char> code = CodeOfGlyph(unit);
  return code && *code >= 0x80 ? static_cast<char>(*code) : '?';
}

// Collects the long name spread over the entries before a short one.
class LongNameParts {
 public:
  void take(const RawEntry& raw) {
    unsigned sequence = raw[0] & 0x1F;
    if (raw[0] & 0x40) {
      parts_.assign(sequence, std::string());
      expected_ = sequence;
      checksum_ = raw[13];
    } else if (expected_ == 0 || sequence + 1 != expected_ || raw[13] != checksum_) {
      reset();
      return;
    }
    if (sequence == 0 || sequence > parts_.size()) {
      reset();
      return;
    }
    expected_ = sequence;
    std::string& part = parts_[sequence - 1];
    static constexpr int kOffsets[] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
    for (int at : kOffsets) {
      unsigned unit = raw[at] | raw[at + 1] << 8;
      if (unit == 0 || unit == 0xFFFF) break;
      part += CodeOfUnit(unit);
    }
  }
  // The long name of the short entry that follows, if the parts belong to it.
  std::string finish(const RawEntry& raw) {
    std::string name;
    if (expected_ == 1 && checksum_ == ShortNameChecksum(raw))
      for (const std::string& part : parts_) name += part;
    reset();
    return name;
  }
  void reset() {
    parts_.clear();
    expected_ = 0;
  }

 private:
  std::vector<std::string> parts_;
  // The number of the piece taken last, 0 while no name is being collected; the next piece must be
  // one lower.
  unsigned expected_ = 0;
  unsigned char checksum_ = 0;
};

FileResult Damaged(std::string why) {
  return {FileError::DeviceFault, {}, std::move(why)};
}

// Where a scan takes up a folder again: after its slot number `slots` - 1, which lies at
// `location` (none: from the start).
struct Resume {
  std::size_t slots = 0;
  std::uint64_t location = 0;
};

// Visits every 32-byte slot of the folder with its location, the end marker and the slots
// after it too; `visit` returns false to stop (at the end marker, for a look-up). Sets
// `lastCluster` to the chain's last one. A template, so that a look-up through a folder of
// thousands of entries makes no call for each.
template <typename Visit>
FileResult ScanSlots(FatVolume& volume, FatFolder folder, Visit&& visit,
                     std::uint32_t* lastCluster = nullptr, Resume resume = {}) {
  const FatGeometry& g = volume.geometry();
  RawEntry raw{};
  if (folder.firstCluster == 0) {
    std::vector<unsigned char> sector(g.bytesPerSector);
    for (auto i = static_cast<std::uint32_t>(std::min<std::size_t>(resume.slots, g.rootEntries));
         i < g.rootEntries; ++i) {
      std::uint64_t at = g.rootOffset + std::uint64_t{i} * 32;
      if ((at % g.bytesPerSector == 0 || i == resume.slots) &&
          !volume.image().readKept(at / g.bytesPerSector * g.bytesPerSector, sector.data(),
                                   sector.size()))
        return Damaged("has an unreadable root folder");
      std::memcpy(raw.data(), sector.data() + at % g.bytesPerSector, raw.size());
      if (!visit(raw, at)) return {};
    }
    return {};
  }
  // Followed cluster by cluster, as far as the visit goes: damage past what it needs is not
  // met here, as DOS doesn't meet it.
  std::uint64_t most =
      (std::uint64_t{kMostFolderEntries} * 32 + g.clusterBytes - 1) / g.clusterBytes;
  constexpr std::uint64_t kMostReadAtOnce = 64 * 1024;
  std::vector<unsigned char> bytes;
  std::uint32_t runFirst = 0, runLength = 0;  // the clusters in `bytes`
  std::uint32_t cluster = folder.firstCluster;
  std::uint64_t count = 1;
  std::uint32_t first = 0;  // the first slot's offset in the cluster
  if (resume.slots > 0) {   // the cluster of the last slot kept: the chain led there
    cluster = static_cast<std::uint32_t>((resume.location - g.dataOffset) / g.clusterBytes + 2);
    count = (resume.slots - 1) * 32 / g.clusterBytes + 1;
    first = static_cast<std::uint32_t>(resume.location - volume.clusterOffset(cluster)) + 32;
  }
  for (;; ++count, first = 0) {
    if (!volume.isCluster(cluster))
      return Damaged("has a damaged FAT: a chain points outside the disk");
    if (count > most) return Damaged("has a damaged FAT: a folder's chain loops");
    if (cluster < runFirst || cluster >= runFirst + runLength) {
      // The clusters that follow it on the disk, as far as the chain goes so, in one read.
      runFirst = cluster;
      runLength = 1;
      while ((runLength + 1) * std::uint64_t{g.clusterBytes} <= kMostReadAtOnce &&
             volume.isCluster(cluster + runLength)) {
        std::optional<std::uint32_t> next = volume.entry(cluster + runLength - 1);
        if (!next || *next != cluster + runLength) break;
        ++runLength;
      }
      bytes.resize(std::size_t{runLength} * g.clusterBytes);
      if (!volume.image().readKept(volume.clusterOffset(cluster), bytes.data(), bytes.size(),
                                   ImageFile::Piece::AsAsked))
        return Damaged("has an unreadable folder");
    }
    const unsigned char* clusterBytes =
        bytes.data() + std::size_t{cluster - runFirst} * g.clusterBytes;
    for (std::uint32_t offset = first; offset < g.clusterBytes; offset += 32) {
      std::memcpy(raw.data(), clusterBytes + offset, raw.size());
      if (!visit(raw, volume.clusterOffset(cluster) + offset)) return {};
    }
    std::optional<std::uint32_t> next = volume.entry(cluster);
    if (!next) return Damaged("has an unreadable FAT");
    if (*next == FatVolume::kEnd) {
      if (lastCluster) *lastCluster = cluster;
      return {};
    }
    cluster = *next;
  }
}

}  // namespace

unsigned char ShortNameChecksum(const RawEntry& raw) {
  unsigned char sum = 0;
  for (int i = 0; i < 11; ++i)
    sum = static_cast<unsigned char>(((sum & 1) << 7) + (sum >> 1) + raw[i]);
  return sum;
}

std::string ShortNameText(const RawEntry& raw) {
  std::string name(reinterpret_cast<const char*>(raw.data()), 8);
  std::string extension(reinterpret_cast<const char*>(raw.data()) + 8, 3);
  // A name that really begins with 0xE5 is stored with 0x05, as 0xE5 marks a deleted slot;
  // ShortNameOf does the reverse.
  if (static_cast<unsigned char>(name[0]) == 0x05) name[0] = static_cast<char>(kDeleted);
  // For a field of spaces only, find_last_not_of gives npos, and npos + 1 wraps to 0, which erases
  // it all.
  name.erase(name.find_last_not_of(' ') + 1);
  extension.erase(extension.find_last_not_of(' ') + 1);
  return extension.empty() ? name : name + "." + extension;
}

// The high half in bytes 20 and 21 counts on FAT32 only; callers mask it off for FAT12 and FAT16.
std::uint32_t FatEntry::firstCluster() const {
  return std::uint32_t{raw[26]} | std::uint32_t{raw[27]} << 8 | std::uint32_t{raw[20]} << 16 |
         std::uint32_t{raw[21]} << 24;
}

std::uint32_t FatEntry::size() const {
  return std::uint32_t{raw[28]} | std::uint32_t{raw[29]} << 8 | std::uint32_t{raw[30]} << 16 |
         std::uint32_t{raw[31]} << 24;
}

FatFolder RootFolder(const FatVolume& volume) {
  return {volume.geometry().rootCluster};
}

FatFolder FolderOf(const FatVolume& volume, const FatEntry& entry) {
  std::uint32_t first = entry.firstCluster();
  if (volume.geometry().kind != FatKind::Fat32) first &= 0xFFFF;
  return first == 0 ? RootFolder(volume) : FatFolder{first};  // ".." of a top folder is 0
}

// The last dot splits the name, and both parts are checked whole before they are cut:
// "longfilename.text" gives "LONGFILETEX", but a '+' anywhere refuses the name. "a.b.c" is refused
// for the dot left in its base, and so are "." and "..".
std::optional<std::array<unsigned char, 11>> ShortNameOf(std::string_view component) {
  std::size_t dot = component.rfind('.');
  std::string_view base = component.substr(0, dot);
  std::string_view extension =
      dot == std::string_view::npos ? std::string_view{} : component.substr(dot + 1);
  if (base.empty()) return std::nullopt;
  std::array<unsigned char, 11> name;
  name.fill(' ');
  for (std::string_view part : {base, extension})
    for (char c : part)
      if (static_cast<unsigned char>(c) < 0x20 ||
          kNotInShortNames.find(c) != std::string_view::npos)
        return std::nullopt;
  for (std::size_t i = 0; i < std::min<std::size_t>(base.size(), 8); ++i)
    name[i] = static_cast<unsigned char>(UpperAscii(base[i]));
  for (std::size_t i = 0; i < std::min<std::size_t>(extension.size(), 3); ++i)
    name[8 + i] = static_cast<unsigned char>(UpperAscii(extension[i]));
  if (name[0] == kDeleted) name[0] = 0x05;
  return name;
}

namespace {

// ListFolder's work, for any kind of `visit`; only the entries whose 32 bytes `wanted` takes
// are visited (the others cost no names).
template <typename Visit, typename Wanted>
FileResult ListEntries(FatVolume& volume, FatFolder folder, Visit&& visit, Wanted&& wanted) {
  LongNameParts longName;
  std::vector<std::uint64_t> longNameSlots;
  bool stopped = false;
  FileResult scanned = ScanSlots(volume, folder, [&](const RawEntry& raw, std::uint64_t location) {
    if (raw[0] == 0) return false;
    if (raw[0] == kDeleted) {
      longName.reset();
      longNameSlots.clear();
      return true;
    }
    if ((raw[11] & 0x3F) == kLongNameAttributes) {
      if (raw[0] & 0x40) longNameSlots.clear();
      longNameSlots.push_back(location);
      longName.take(raw);
      return true;
    }
    if (!wanted(raw)) {
      longName.reset();
      longNameSlots.clear();
      return true;
    }
    std::string longText = longName.finish(raw);
    std::vector<std::uint64_t> slots = std::move(longNameSlots);
    longNameSlots.clear();
    if ((raw[11] & kLabelAttribute) || raw[0] == '.') return true;
    FatEntry entry;
    entry.raw = raw;
    entry.location = location;
    entry.shortName = ShortNameText(raw);
    if (!longText.empty()) entry.longNameSlots = std::move(slots);
    entry.longName = std::move(longText);
    if (!visit(entry)) {
      stopped = true;
      return false;
    }
    return true;
  });
  return stopped ? FileResult{} : scanned;
}

}  // namespace

FileResult ListFolder(FatVolume& volume, FatFolder folder,
                      const std::function<bool(const FatEntry&)>& visit) {
  return ListEntries(volume, folder, visit, [](const RawEntry&) { return true; });
}

FileResult ListShortEntries(FatVolume& volume, FatFolder folder,
                            const std::function<bool(const FatEntry&)>& visit) {
  FatEntry entry;
  bool stopped = false;
  const bool fat32 = volume.geometry().kind == FatKind::Fat32;
  FileResult scanned = ScanSlots(volume, folder, [&](const RawEntry& raw, std::uint64_t location) {
    if (raw[0] == 0) return false;
    if (raw[0] == kDeleted || (raw[11] & 0x3F) == kLongNameAttributes ||
        (raw[11] & kLabelAttribute) || raw[0] == '.')
      return true;
    // An empty file without a first cluster owns nothing: a folder of thousands costs no call.
    if (!(raw[11] & kFolderAttribute) && (raw[26] | raw[27]) == 0 &&
        (!fat32 || (raw[20] | raw[21]) == 0) && (raw[28] | raw[29] | raw[30] | raw[31]) == 0)
      return true;
    entry.raw = raw;
    entry.location = location;
    if (visit(entry)) return true;
    stopped = true;
    return false;
  });
  return stopped ? FileResult{} : scanned;
}

FoundEntry FindEntry(FatVolume& volume, FatFolder folder, std::string_view component) {
  // As DOS matches it: the name cut to 8.3, against the 8.3 names only.
  std::optional<std::array<unsigned char, 11>> cut = ShortNameOf(component);
  if (!cut) return {};
  std::optional<FatEntry> found;
  FileResult listed = ListEntries(
      volume, folder,
      [&](const FatEntry& entry) {
        found = entry;
        return false;
      },
      [&](const RawEntry& raw) {
        return std::equal(
            cut->begin(), cut->end(), raw.begin(), [](unsigned char a, unsigned char b) {
              return a == static_cast<unsigned char>(UpperAscii(static_cast<char>(b)));
            });
      });
  if (listed.code != FileError::None) return {listed.code, std::nullopt, std::move(listed.problem)};
  return {FileError::None, std::move(found)};
}

DriveResult<FileError, bool> ReadMoreFolderSlots(
    FatVolume& volume, FatFolder folder, std::vector<RawEntry>& slots,
    std::vector<std::uint64_t>& locations,
    const std::function<std::optional<std::size_t>(std::size_t first)>& enough) {
  std::size_t offered = slots.size();  // the slots before it were offered to `enough`
  std::optional<std::size_t> taken;
  auto offer = [&] {
    if (!taken && offered < slots.size()) taken = enough(offered);
    offered = slots.size();
    return !taken;
  };
  Resume resume;
  if (!slots.empty()) resume = {slots.size(), locations.back()};
  auto take = [&](const RawEntry& raw, std::uint64_t location) {
    if (raw[0] == 0) return false;
    slots.push_back(raw);
    locations.push_back(location);
    // Offered a sector at a time: a cluster never ends inside one, so the chain is followed no
    // further than a slot at a time would follow it.
    return (location + 32) % 512 != 0 || offer();
  };
  FileResult read = ScanSlots(volume, folder, take, nullptr, resume);
  if (read.code != FileError::None) return {read.code, false, std::move(read.problem)};
  offer();
  if (taken) {
    slots.resize(*taken + 1);
    locations.resize(*taken + 1);
  }
  return {FileError::None, !taken};
}

FatEntry EntryOfSlots(std::span<const RawEntry> slots, std::span<const std::uint64_t> locations) {
  // A long name's parts lie right before its entry: any other slot ends them.
  std::size_t first = slots.size() - 1;
  while (first > 0 && slots[first - 1][0] != kDeleted &&
         (slots[first - 1][11] & 0x3F) == kLongNameAttributes)
    --first;
  LongNameParts longName;
  std::vector<std::uint64_t> longNameSlots;
  for (std::size_t i = first; i + 1 < slots.size(); ++i) {
    if (slots[i][0] & 0x40) longNameSlots.clear();
    longNameSlots.push_back(locations[i]);
    longName.take(slots[i]);
  }
  FatEntry entry;
  entry.raw = slots.back();
  entry.location = locations.back();
  entry.shortName = ShortNameText(entry.raw);
  entry.longName = longName.finish(entry.raw);
  if (!entry.longName.empty()) entry.longNameSlots = std::move(longNameSlots);
  return entry;
}

bool IsNamedEntry(const RawEntry& raw) {
  return raw[0] != 0 && raw[0] != kDeleted && (raw[11] & 0x3F) != kLongNameAttributes &&
         !(raw[11] & kLabelAttribute) && raw[0] != '.';
}

DriveResult<FileError, FreeSlot> FindFreeSlot(FatVolume& volume, FatFolder folder) {
  FreeSlot slot;
  std::uint32_t last = 0;
  FileResult scanned = ScanSlots(
      volume, folder,
      [&](const RawEntry& raw, std::uint64_t location) {
        if (raw[0] != 0 && raw[0] != kDeleted) return true;
        slot.found = true;
        slot.location = location;
        slot.raw = raw;
        return false;
      },
      &last);
  if (scanned.code != FileError::None) return {scanned.code, {}, std::move(scanned.problem)};
  if (!slot.found) slot.lastCluster = last;
  return {FileError::None, slot};
}

}  // namespace dos
