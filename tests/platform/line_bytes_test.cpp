// The line scanner against a byte-by-byte reading of the same bytes, at every place in and
// across its 16-byte steps and 64-byte chunks.

#include "platform/line_bytes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using namespace platform;

namespace {

// Plain bytes, among them the ones next to those that mean something and the same with the
// high bit set.
std::vector<unsigned char> PlainBytes(std::size_t size) {
  const unsigned char plain[] = {'a', 0x0B, 0x0C, 0x0E, 0x19, 0x1B, 0x8A, 0x8D, 0x9A, 0x80, 0xFF};
  std::vector<unsigned char> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = plain[i % sizeof plain];
  return bytes;
}

}  // namespace

TEST(LineBytes, FindMeaningfulByteStopsAtTheFirstOneWhereverItStands) {
  for (unsigned char meaningful : {kCr, kLf, kNul, kCtrlZ}) {
    for (std::size_t at = 0; at < 80; ++at) {
      std::vector<unsigned char> bytes = PlainBytes(80);
      bytes[at] = meaningful;
      if (at + 7 < 80) bytes[at + 7] = kCr;  // a later one must not win
      bytes.push_back(kNul);                 // stands at the end, as the callers put it
      const unsigned char* found = FindMeaningfulByte(bytes.data(), bytes.data() + 80);
      EXPECT_EQ(found - bytes.data(), static_cast<std::ptrdiff_t>(at))
          << "byte " << int{meaningful} << " at " << at;
    }
  }
  std::vector<unsigned char> none = PlainBytes(50);
  none.push_back(kNul);
  EXPECT_EQ(FindMeaningfulByte(none.data(), none.data() + 50), none.data() + 50);
}

TEST(LineBytes, BitsOfAChunkAreThoseOfEachByte) {
  if (!kChunkBitsCompared) GTEST_SKIP() << "no chunk compares on this processor";
  struct Case {
    const char* what;
    std::vector<std::size_t> crs, lfs, nuls, ctrlZs, firsts;
  };
  const Case cases[] = {
      {"none", {}, {}, {}, {}, {}},
      {"line ends on each 16-byte edge", {14, 30, 46, 62}, {15, 31, 47, 63}, {}, {}, {0, 16}},
      {"the first and last byte", {0, 63}, {1}, {}, {}, {2, 63}},
      {"NUL and Ctrl-Z", {5}, {6}, {17, 40}, {33, 63}, {7}},
      {"every kind in each part", {3, 19, 35, 51}, {4, 20, 36, 52}, {8, 24}, {40, 56}, {9, 57}},
  };
  const unsigned char first = 'W';
  for (const Case& c : cases) {
    std::vector<unsigned char> bytes = PlainBytes(64);
    for (std::size_t i : c.crs) bytes[i] = kCr;
    for (std::size_t i : c.lfs) bytes[i] = kLf;
    for (std::size_t i : c.nuls) bytes[i] = kNul;
    for (std::size_t i : c.ctrlZs) bytes[i] = kCtrlZ;
    for (std::size_t i : c.firsts) bytes[i] = first;
    ChunkBits expected;
    for (std::size_t i = 0; i < 64; ++i) {
      std::uint64_t bit = std::uint64_t{1} << i;
      if (bytes[i] == kCr) expected.cr |= bit;
      if (bytes[i] == kLf) expected.lf |= bit;
      if (bytes[i] == kNul || bytes[i] == kCtrlZ) expected.other |= bit;
      if (bytes[i] == first) expected.first |= bit;
    }
    ChunkBits bits = BitsOf(bytes.data(), first);
    EXPECT_EQ(bits.cr, expected.cr) << c.what;
    EXPECT_EQ(bits.lf, expected.lf) << c.what;
    EXPECT_EQ(bits.other, expected.other) << c.what;
    EXPECT_EQ(bits.first, expected.first) << c.what;
  }
}
