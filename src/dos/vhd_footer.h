#pragma once
// The footer of a VHD file (kept at its end, and for a VHD that grows copied at its start) and
// the dynamic header of one that grows: big-endian fields, each structure with a checksum of
// its own bytes.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace dos {

inline constexpr std::size_t kVhdFooterSize = 512;
inline constexpr std::size_t kVhdHeaderSize = 1024;
inline constexpr std::uint32_t kVhdUnallocated = 0xFFFFFFFF;  // a table entry with no block

enum class VhdType : std::uint32_t { Fixed = 2, Dynamic = 3, Differencing = 4 };

std::uint32_t BigEndian32(std::string_view bytes, std::size_t at);
std::uint64_t BigEndian64(std::string_view bytes, std::size_t at);
void PutBigEndian32(std::string& bytes, std::size_t at, std::uint32_t value);

// The one's complement of the sum of the bytes, the checksum's own four taken as zero.
std::uint32_t VhdChecksum(std::string_view bytes, std::size_t checksumAt);

struct VhdFooter {
  std::uint64_t dataOffset = 0;  // the dynamic header's place
  std::uint32_t timeStamp = 0;
  std::uint64_t currentSize = 0;
  VhdType type = VhdType::Fixed;
  std::string uniqueId;  // 16 bytes
};
bool HasVhdCookie(std::string_view footer);

// A footer or header read from its bytes: the parts when `parsed`, else what is wrong with it.
template <typename Parts>
struct VhdParsed {
  bool parsed = false;
  Parts parts;
  std::string problem;
};
VhdParsed<VhdFooter> ParseVhdFooter(std::string_view bytes);

// Where a differencing VHD's parent was when the child was made: `platform` is the locator's
// code ("W2ru", "W2ku", "MacX"...), `path` its text as UTF-8.
struct VhdLocator {
  std::string platform;
  std::string path;
};

struct VhdDynamicHeader {
  std::uint64_t tableOffset = 0;
  std::uint32_t maxTableEntries = 0;
  std::uint32_t blockSize = 0;
  std::string parentUniqueId;  // 16 bytes
  std::uint32_t parentTimeStamp = 0;
  std::string parentName;  // UTF-8
  // Each locator's place in the file, read with `readAt` afterwards.
  struct LocatorEntry {
    std::string platform;
    std::uint32_t length = 0;
    std::uint64_t offset = 0;
  };
  std::vector<LocatorEntry> locatorEntries;
};
VhdParsed<VhdDynamicHeader> ParseVhdDynamicHeader(std::string_view bytes);

// A locator's data as a path in UTF-8: UTF-16LE for the Windows codes, UTF-8 (a file:// URL or
// a path) for MacX; "" for codes whose data is no path.
std::string VhdLocatorPath(const std::string& platform, std::string_view data);

}  // namespace dos
