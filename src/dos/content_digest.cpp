/*
 * Gathers the stream into 4096-byte chunks and mixes the hash of each full one into a running
 * state, so block edges do not matter; std::hash need only agree within one run of the program, so
 * compare values there and do not store them.
 */
#include "dos/content_digest.h"

#include <algorithm>
#include <functional>
#include <string_view>

namespace dos {

void ContentDigest::fold(const unsigned char* chunk, std::size_t size, std::uint64_t& state) const {
  std::uint64_t hash =
      std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char*>(chunk), size));
  // The finaliser of splitmix64: every bit of the state depends on every bit of the chunk.
  state = (state ^ hash) + 0x9e3779b97f4a7c15ULL;
  state = (state ^ (state >> 30)) * 0xbf58476d1ce4e5b9ULL;
  state = (state ^ (state >> 27)) * 0x94d049bb133111ebULL;
  state ^= state >> 31;
}

void ContentDigest::add(const unsigned char* data, std::size_t size) {
  length_ += size;
  while (size > 0) {
    // With nothing pending, 5000 bytes fold one chunk and leave 904 waiting.
    std::size_t take = std::min(size, kChunk - pendingSize_);
    std::copy_n(data, take, pending_.data() + pendingSize_);
    pendingSize_ += take;
    data += take;
    size -= take;
    if (pendingSize_ == kChunk) {
      fold(pending_.data(), kChunk, state_);
      pendingSize_ = 0;
    }
  }
}

std::uint64_t ContentDigest::value() const {
  // Works on a copy, so more bytes can be added after asking for the value.
  std::uint64_t state = state_;
  fold(pending_.data(), pendingSize_, state);
  return state ^ length_;
}

}  // namespace dos
