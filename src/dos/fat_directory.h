#pragma once
// Folders of a FAT file system: their 32-byte entries, DOS's 8.3 names and the long names
// that other systems keep beside them.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dos/drive_result.h"
#include "dos/fat_volume.h"

namespace dos {

using RawEntry = std::array<unsigned char, 32>;

inline constexpr unsigned char kReadOnlyAttribute = 0x01;
inline constexpr unsigned char kFolderAttribute = 0x10;

struct FatEntry {
  std::string shortName;  // "CONFIG.SYS"
  std::string longName;   // code page 437; empty when it has none
  RawEntry raw{};
  std::uint64_t location = 0;                // where its 32 bytes lie in the file system
  std::vector<std::uint64_t> longNameSlots;  // where the entries of its long name lie
  unsigned char attributes() const { return raw[11]; }
  bool isFolder() const { return raw[11] & kFolderAttribute; }
  bool readOnly() const { return raw[11] & kReadOnlyAttribute; }
  std::uint32_t firstCluster() const;
  std::uint32_t size() const;
};

// A folder by its first cluster; 0 is the root folder (fixed in size on FAT12 and FAT16).
struct FatFolder {
  std::uint32_t firstCluster = 0;
};

FatFolder RootFolder(const FatVolume& volume);
FatFolder FolderOf(const FatVolume& volume, const FatEntry& entry);

// The 11 bytes of the 8.3 name DOS gives `component`: upper case, name and extension cut to 8
// and 3. nullopt when it can't be a short name.
std::optional<std::array<unsigned char, 11>> ShortNameOf(std::string_view component);

// Where a folder's read meets damage, DeviceFault and what is damaged ("has a damaged FAT: ...").

// The entry `component` names as DOS finds it: the component cut to 8.3 (ShortNameOf) against
// the 8.3 names, without regard to case; a long name never matches. No value: not there.
using FoundEntry = DriveResult<FileError, std::optional<FatEntry>>;
FoundEntry FindEntry(FatVolume& volume, FatFolder folder, std::string_view component);

// Every entry of the folder in order, "." and ".." and labels left out; `visit` returns false to
// stop.
FileResult ListFolder(FatVolume& volume, FatFolder folder,
                      const std::function<bool(const FatEntry&)>& visit);

// The same entries with their 32 bytes and places only (no names, no long-name slots): for a
// walk over every entry of a volume, where names are needed only to say what is damaged.
// Empty files without a first cluster own no cluster and are left out.
FileResult ListShortEntries(FatVolume& volume, FatFolder folder,
                            const std::function<bool(const FatEntry&)>& visit);
// The 8.3 name of the entry's 32 bytes as text: "CONFIG.SYS".
std::string ShortNameText(const RawEntry& raw);
// The checksum of the entry's 8.3 name that each of its long-name slots carries.
unsigned char ShortNameChecksum(const RawEntry& raw);

// Reads on where `slots` (and their `locations`) end, the folder's first slots: appends the
// slots that follow, up to and with the one `enough` takes, or all the rest (up to the end
// marker or the folder's end). `enough` is offered the slots from `first` to the end of
// `slots`, a few at a time, and gives the index of the one it takes. The value: whether they
// went up to the end.
DriveResult<FileError, bool> ReadMoreFolderSlots(
    FatVolume& volume, FatFolder folder, std::vector<RawEntry>& slots,
    std::vector<std::uint64_t>& locations,
    const std::function<std::optional<std::size_t>(std::size_t first)>& enough);
// The entry of the last of `slots` (an 8.3 entry, the slots before it as the folder has them),
// its long name from the slots just before it as ListFolder gives it.
FatEntry EntryOfSlots(std::span<const RawEntry> slots, std::span<const std::uint64_t> locations);
// Whether the slot is an 8.3 entry a look-up by name can find: not free, a long name's part, a
// label, "." or "..".
bool IsNamedEntry(const RawEntry& raw);

// Where a new entry can go: a free slot, or the folder's last cluster when it must grow first.
struct FreeSlot {
  bool found = false;
  std::uint64_t location = 0;
  RawEntry raw{};                 // what the slot holds now
  std::uint32_t lastCluster = 0;  // when not found: 0 for a full fixed root folder
};
DriveResult<FileError, FreeSlot> FindFreeSlot(FatVolume& volume, FatFolder folder);

// The largest folder DOS allows.
inline constexpr std::uint32_t kMostFolderEntries = 65536;

}  // namespace dos
