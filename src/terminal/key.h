#pragma once
// The keys keyboard line entry knows, whatever bytes the keyboard sent for them.

#include <cstdint>

namespace terminal {

enum class KeyName {
  Character,  // taken into the entry: `character` holds its code
  Enter,
  CtrlEnter,  // ignored, but ends insert mode
  Backspace,
  Delete,
  Left,
  Right,
  Home,
  End,
  WordLeft,
  WordRight,
  DeleteToEnd,
  ClearEntry,  // Esc
  Insert,
  Tab,
  Break,    // Ctrl+C, Ctrl+Break
  Ignored,  // function keys
  Refused,  // keys line entry has no use for: the bell
};

struct Key {
  KeyName name = KeyName::Ignored;
  std::uint8_t character = 0;
  bool operator==(const Key&) const = default;
};

// The key that a single control byte (00h-1Fh) stands for.
Key KeyForControlByte(std::uint8_t code);

}  // namespace terminal
