#pragma once
// Finding the bytes that mean something in a text line (CR, LF, NUL and Ctrl-Z) among the
// plain ones, many bytes at a time where the processor compares them so.

#include <cstdint>

namespace platform {

inline constexpr unsigned char kCtrlZ = 26;
inline constexpr unsigned char kCr = 13;
inline constexpr unsigned char kLf = 10;
inline constexpr unsigned char kNul = 0;

// The first CR, LF, NUL or Ctrl-Z from `at` on; a NUL must stand at `end`.
const unsigned char* FindMeaningfulByte(const unsigned char* at, const unsigned char* end);

// Bit i for byte i of the 64 at `at`: CR, LF, NUL or Ctrl-Z, and `first`.
struct ChunkBits {
  std::uint64_t cr = 0, lf = 0, other = 0, first = 0;
};
// Whether BitsOf compares many bytes at once; without that, passing lines by chunks gains
// nothing over going byte by byte.
#if defined(__SSE2__)
inline constexpr bool kChunkBitsCompared = true;
#else
inline constexpr bool kChunkBitsCompared = false;
#endif
ChunkBits BitsOf(const unsigned char* at, unsigned char first);

}  // namespace platform
