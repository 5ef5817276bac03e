#include "terminal/key_decoder.h"

#include <cctype>
#include <string>

namespace terminal {

Key KeyForControlByte(std::uint8_t code) {
  switch (code) {
    case 0x02:
      return {KeyName::WordLeft};
    case 0x03:
      return {KeyName::Break};
    case 0x05:
      return {KeyName::DeleteToEnd};
    case 0x06:
      return {KeyName::WordRight};
    case 0x08:
      return {KeyName::Backspace};
    case 0x09:
      return {KeyName::Tab};
    case 0x0A:
      return {KeyName::CtrlEnter};
    case 0x0B:
      return {KeyName::Home};
    case 0x0D:
      return {KeyName::Enter};
    case 0x0E:
      return {KeyName::End};
    case 0x12:
      return {KeyName::Insert};
    case 0x14:
      return {KeyName::Ignored};  // Ctrl+T: the function-key legend, not kept
    case 0x15:
    case 0x1B:
      return {KeyName::ClearEntry};
    case 0x1C:
      return {KeyName::Right};
    case 0x1D:
      return {KeyName::Left};
    case 0x00:
    case 0x07:
    case 0x0C:
    case 0x1E:
    case 0x1F:
      return {KeyName::Refused};
    default:
      return {KeyName::Character, code};  // Ctrl+A, D, O, P, Q, S, V to Z
  }
}

namespace {

// xterm's modifier parameter: 1 plus a bit each for Shift, Alt, Ctrl and Meta.
struct Modifiers {
  bool shift = false, alt = false, ctrl = false, meta = false;
  bool any() const { return shift || alt || ctrl || meta; }
};

Modifiers ModifiersOf(int parameter) {
  int bits = parameter > 1 ? parameter - 1 : 0;
  return {(bits & 1) != 0, (bits & 2) != 0, (bits & 4) != 0, (bits & 8) != 0};
}

// Cursor and editing keys by their final letter (CSI x, SS3 x, CSI 1;m x).
std::optional<Key> LetterKey(char letter, Modifiers mods) {
  if (mods.alt || mods.shift || mods.meta) return Key{KeyName::Refused};
  switch (letter) {
    case 'A':
    case 'B':
      return Key{KeyName::Refused};  // Up, Down
    case 'C':
      return Key{mods.ctrl ? KeyName::WordRight : KeyName::Right};
    case 'D':
      return Key{mods.ctrl ? KeyName::WordLeft : KeyName::Left};
    case 'H':
      return Key{mods.ctrl ? KeyName::Refused : KeyName::Home};
    case 'F':
      return Key{mods.ctrl ? KeyName::DeleteToEnd : KeyName::End};
    case 'E':
      return Key{KeyName::Ignored};  // keypad 5
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
      return Key{mods.any() ? KeyName::Refused : KeyName::Ignored};  // F1 to F4
    case 'Z':
      return Key{KeyName::Refused};  // Shift+Tab
    case 'M':
      return Key{KeyName::Enter};  // keypad Enter
    default:
      return std::nullopt;
  }
}

// Keys of the form CSI n ~ and CSI n;m ~.
std::optional<Key> TildeKey(int number, Modifiers mods) {
  bool functionKey = (number >= 11 && number <= 15) || (number >= 17 && number <= 21) ||
                     (number >= 23 && number <= 26) || (number >= 28 && number <= 29) ||
                     (number >= 31 && number <= 34);
  if (functionKey) {
    // F1 to F12 unmodified are ignored; with Shift, Ctrl or Alt (or as F13 up) refused.
    return Key{mods.any() || number >= 25 ? KeyName::Refused : KeyName::Ignored};
  }
  switch (number) {
    case 1:
    case 7:
      return LetterKey('H', mods);  // Home (VT220 Find, rxvt)
    case 4:
    case 8:
      return LetterKey('F', mods);  // End (VT220 Select, rxvt)
    case 2:
      return Key{mods.any() ? KeyName::Refused : KeyName::Insert};
    case 3:
      return Key{mods.any() ? KeyName::Refused : KeyName::Delete};
    case 5:
    case 6:
      return Key{KeyName::Refused};  // PgUp, PgDn, and with Ctrl
    default:
      return std::nullopt;
  }
}

struct Sequence {
  std::optional<Key> key;  // nothing: an unknown sequence, dropped whole
  std::size_t length;
};

// Up to two numbers and the final byte (40h-7Eh) of a sequence's parameters.
struct Parameters {
  int numbers[2] = {0, 0};
  int count = 0;
  unsigned char final = 0;
  std::size_t length = 0;  // up to and with the final byte
};

// Reads parameters from `start`. Nothing when they may go on past the end of `bytes`; a final
// of 0 when a byte that belongs in no sequence broke them off before it.
std::optional<Parameters> ParseParameters(std::string_view bytes, std::size_t start) {
  Parameters p;
  for (std::size_t i = start; i < bytes.size(); ++i) {
    unsigned char byte = static_cast<unsigned char>(bytes[i]);
    if (std::isdigit(byte)) {
      if (p.count == 0) p.count = 1;
      if (p.count <= 2)
        p.numbers[p.count - 1] = std::min(p.numbers[p.count - 1] * 10 + (byte - '0'), 999);
    } else if (byte == ';') {
      p.count = p.count == 0 ? 2 : p.count + 1;
    } else if (byte >= 0x40 && byte <= 0x7E) {
      p.final = byte;
      p.length = i + 1;
      return p;
    } else if (byte < 0x20 || byte > 0x3F) {
      p.length = i;
      return p;
    }
  }
  return std::nullopt;
}

// ESC [ ... : parameters and intermediates, then one final byte.
std::optional<Sequence> ParseCsi(std::string_view bytes) {
  if (bytes.size() > 2 && bytes[2] == '[') {  // the Linux console's F1 to F5: ESC [ [ A..E
    if (bytes.size() < 4) return std::nullopt;
    return Sequence{Key{KeyName::Ignored}, 4};
  }
  std::optional<Parameters> p = ParseParameters(bytes, 2);
  if (!p) return std::nullopt;
  if (p->final == 0) return Sequence{std::nullopt, p->length};  // broken: drop what came so far
  Modifiers mods = ModifiersOf(p->numbers[1]);
  std::optional<Key> key = p->final == '~' ? TildeKey(p->numbers[0], mods)
                                           : LetterKey(static_cast<char>(p->final), mods);
  return Sequence{key, p->length};
}

// ESC O x, with a modifier as ESC O m x or ESC O 1;m x, and rxvt's Ctrl+arrows ESC O a..d.
std::optional<Sequence> ParseSs3(std::string_view bytes) {
  std::optional<Parameters> p = ParseParameters(bytes, 2);
  if (!p) return std::nullopt;
  if (p->length == 2) return Sequence{Key{KeyName::Refused}, 2};  // Alt+O, then another key
  if (p->final == 0) return Sequence{std::nullopt, p->length};
  Modifiers mods = ModifiersOf(p->numbers[p->count >= 2 ? 1 : 0]);
  switch (p->final) {
    case 'c':
      return Sequence{Key{KeyName::WordRight}, p->length};
    case 'd':
      return Sequence{Key{KeyName::WordLeft}, p->length};
    case 'a':
    case 'b':
      return Sequence{Key{KeyName::Refused}, p->length};
    default:
      return Sequence{LetterKey(static_cast<char>(p->final), mods), p->length};
  }
}

}  // namespace

std::optional<DecodedKey> DecodeKey(std::string_view bytes, bool moreMayFollow,
                                    unsigned char eraseCharacter) {
  if (bytes.empty()) return std::nullopt;
  unsigned char first = static_cast<unsigned char>(bytes[0]);
  if (first == eraseCharacter || first == 0x7F) return DecodedKey{{KeyName::Backspace}, 1};
  if (first != 0x1B) {
    if (first < 0x20) return DecodedKey{KeyForControlByte(first), 1};
    return DecodedKey{{KeyName::Character, first}, 1};
  }
  if (bytes.size() == 1) {
    if (moreMayFollow) return std::nullopt;
    return DecodedKey{{KeyName::ClearEntry}, 1};
  }
  unsigned char second = static_cast<unsigned char>(bytes[1]);
  if (second == '[') {
    std::optional<Sequence> csi = ParseCsi(bytes);
    if (!csi) {
      if (moreMayFollow) return std::nullopt;
      return DecodedKey{{KeyName::Ignored}, bytes.size()};
    }
    // An unknown sequence is swallowed whole so that its bytes never reach the entry.
    return DecodedKey{csi->key.value_or(Key{KeyName::Ignored}), csi->length};
  }
  if (second == 'O') {
    if (bytes.size() < 3) {
      if (moreMayFollow) return std::nullopt;
      return DecodedKey{{KeyName::Refused}, 2};  // Alt+O
    }
    std::optional<Sequence> ss3 = ParseSs3(bytes);
    if (!ss3) {
      if (moreMayFollow) return std::nullopt;
      return DecodedKey{{KeyName::Ignored}, bytes.size()};
    }
    return DecodedKey{ss3->key.value_or(Key{KeyName::Ignored}), ss3->length};
  }
  if (std::isalnum(second)) return DecodedKey{{KeyName::Refused}, 2};  // Alt with a letter or digit
  // Esc followed by something else: the Esc stands alone.
  return DecodedKey{{KeyName::ClearEntry}, 1};
}

}  // namespace terminal
