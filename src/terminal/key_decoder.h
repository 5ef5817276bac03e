#pragma once
// Turns the bytes a terminal sends (xterm, VT220, the Linux console, tmux, screen) into keys.

#include <cstddef>
#include <optional>
#include <string_view>

#include "terminal/key.h"

namespace terminal {

struct DecodedKey {
  Key key;
  std::size_t length;  // bytes of the input it took
};

// The first key of `bytes`. Nothing when the bytes may be the start of a longer sequence and
// `moreMayFollow`: the caller waits a little for the rest. `eraseCharacter` is the terminal's
// erase byte, which is the Backspace key.
std::optional<DecodedKey> DecodeKey(std::string_view bytes, bool moreMayFollow,
                                    unsigned char eraseCharacter = 0x7F);

}  // namespace terminal
