#pragma once
// A digest of a stream of bytes that does not depend on how the stream is cut into blocks, so
// that what was written can be compared with what is read back without keeping either.

#include <array>
#include <cstddef>
#include <cstdint>

namespace dos {

class ContentDigest {
 public:
  void add(const unsigned char* data, std::size_t size);
  std::uint64_t value() const;

 private:
  void fold(const unsigned char* chunk, std::size_t size, std::uint64_t& state) const;
  static constexpr std::size_t kChunk = 4096;
  // Left unset: only its first pendingSize_ bytes are ever read, and each copy makes one.
  std::array<unsigned char, kChunk> pending_;
  std::size_t pendingSize_ = 0;
  std::uint64_t state_ = 0;
  std::uint64_t length_ = 0;
};

}  // namespace dos
