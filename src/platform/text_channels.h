#pragma once
// The text channels of a run: what is open on each of the numbers 1 to 255.

#include <array>
#include <cstddef>
#include <memory>

namespace platform {

class TextChannels {
 public:
  struct Channel;  // a file open for reading and its buffer (textfile.cpp)

  TextChannels();
  ~TextChannels();
  TextChannels(const TextChannels&) = delete;
  TextChannels& operator=(const TextChannels&) = delete;

  // Entry 0 is never used.
  std::unique_ptr<Channel>& operator[](std::size_t number) { return channels_[number]; }
  void closeAll();

 private:
  std::array<std::unique_ptr<Channel>, 256> channels_;
};

}  // namespace platform
