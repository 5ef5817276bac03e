/*
 * Finds CR, LF, NUL and Ctrl-Z in text, 16 bytes per comparison with SSE2 and one by one
 * otherwise, with the same results. FindMeaningfulByte stops at the first such byte, while BitsOf
 * maps a whole chunk of 64.
 */
#include "platform/line_bytes.h"

#include <array>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace platform {

namespace {

constexpr auto kMeaningfulInALine = [] {
  std::array<bool, 256> table{};
  for (unsigned char code : {kCr, kLf, kNul, kCtrlZ}) table[code] = true;
  return table;
}();

}  // namespace

const unsigned char* FindMeaningfulByte(const unsigned char* at, const unsigned char* end) {
#if defined(__SSE2__)
  const __m128i cr = _mm_set1_epi8(static_cast<char>(kCr));
  const __m128i lf = _mm_set1_epi8(static_cast<char>(kLf));
  const __m128i ctrlZ = _mm_set1_epi8(static_cast<char>(kCtrlZ));
  const __m128i nul = _mm_setzero_si128();
  // Only whole groups of 16 before `end` are loaded; the byte loop below takes the rest.
  for (; at + 16 <= end; at += 16) {
    __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    __m128i hits =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, cr), _mm_cmpeq_epi8(bytes, lf)),
                     _mm_or_si128(_mm_cmpeq_epi8(bytes, ctrlZ), _mm_cmpeq_epi8(bytes, nul)));
    // The lowest set bit is the earliest hit: mask 0b100100 gives at + 2.
    if (int mask = _mm_movemask_epi8(hits)) return at + __builtin_ctz(static_cast<unsigned>(mask));
  }
#else
  (void)end;
#endif
  while (!kMeaningfulInALine[*at]) ++at;
  return at;
}

// Reads all 64 bytes whatever they hold, so the caller must have that many readable. A byte may
// set two bits, as when `first` is itself a CR.
ChunkBits BitsOf(const unsigned char* at, unsigned char first) {
  ChunkBits bits;
#if defined(__SSE2__)
  const __m128i cr = _mm_set1_epi8(static_cast<char>(kCr));
  const __m128i lf = _mm_set1_epi8(static_cast<char>(kLf));
  const __m128i ctrlZ = _mm_set1_epi8(static_cast<char>(kCtrlZ));
  const __m128i nul = _mm_setzero_si128();
  const __m128i wanted = _mm_set1_epi8(static_cast<char>(first));
  for (int part = 0; part < 4; ++part) {
    __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 16 * part));
    // Moves the 16 bits of a part to their place: byte 5 of part 2 becomes bit 37.
    auto mask = [&](__m128i hits) {
      return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(hits)))
             << (16 * part);
    };
    bits.cr |= mask(_mm_cmpeq_epi8(bytes, cr));
    bits.lf |= mask(_mm_cmpeq_epi8(bytes, lf));
    bits.other |= mask(_mm_or_si128(_mm_cmpeq_epi8(bytes, nul), _mm_cmpeq_epi8(bytes, ctrlZ)));
    bits.first |= mask(_mm_cmpeq_epi8(bytes, wanted));
  }
#else
  for (int i = 0; i < 64; ++i) {
    std::uint64_t bit = std::uint64_t{1} << i;
    if (at[i] == kCr) bits.cr |= bit;
    if (at[i] == kLf) bits.lf |= bit;
    if (at[i] == kNul || at[i] == kCtrlZ) bits.other |= bit;
    if (at[i] == first) bits.first |= bit;
  }
#endif
  return bits;
}

}  // namespace platform
