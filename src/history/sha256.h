#pragma once
// SHA-256 of a stream of bytes: the name under which the history keeps a content.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace history {

class Sha256 {
 public:
  Sha256();
  void add(const unsigned char* data, std::size_t size);
  // The digest in lower-case hexadecimal; the object takes no more bytes after it.
  std::string hex();

 private:
  void block(const unsigned char* data);
  std::array<std::uint32_t, 8> state_;
  std::array<unsigned char, 64> pending_{};
  std::size_t pendingSize_ = 0;
  std::uint64_t length_ = 0;
};

}  // namespace history
