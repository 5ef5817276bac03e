/*
 * Checks how raw terminal bytes become keys. DecodeKey looks at the front of the buffer and gives
 * one key with the number of bytes it used, or nothing while a sequence may still be growing; its
 * second argument says whether more bytes may follow. The tests cover whole sequences of several
 * terminal families, control bytes that are text, unfinished input and unknown sequences.
 */
#include "terminal/key_decoder.h"

#include <gtest/gtest.h>

using namespace terminal;

namespace {

// Decodes with no more input to come, so even a lone Esc must give a key. The length check matters
// as much as the name: a sequence cut short would leave its tail to be read as typed text.
KeyName NameOf(std::string_view bytes) {
  std::optional<DecodedKey> decoded = DecodeKey(bytes, false);
  EXPECT_TRUE(decoded) << bytes;
  if (!decoded) return KeyName::Ignored;
  EXPECT_EQ(decoded->length, bytes.size()) << "the whole sequence is one key";
  return decoded->key.name;
}

}  // namespace

TEST(KeyDecoder, TerminalSequences) {
  struct Case {
    std::string bytes;
    KeyName key;
  };
  using K = KeyName;
  // Ignored and Refused are different results: plain function keys are Ignored, while the same
  // keys with a modifier are Refused. The Alt cases split their literals because a hex escape
  // takes every hex digit after it, so "\x1b" and "a" written together would be one escape.
  std::vector<Case> cases = {
      // xterm, and tmux and screen, which speak the same
      Case{"\x1b[A", K::Refused},
      Case{"\x1b[B", K::Refused},
      Case{"\x1b[C", K::Right},
      Case{"\x1b[D", K::Left},
      Case{"\x1b[H", K::Home},
      Case{"\x1b[F", K::End},
      Case{"\x1bOH", K::Home},
      Case{"\x1bOF", K::End},
      Case{"\x1bOC", K::Right},
      Case{"\x1b[1;5D", K::WordLeft},
      Case{"\x1b[1;5C", K::WordRight},
      Case{"\x1b[1;5F", K::DeleteToEnd},
      Case{"\x1b[1;5H", K::Refused},
      Case{"\x1b[2~", K::Insert},
      Case{"\x1b[3~", K::Delete},
      Case{"\x1b[5~", K::Refused},
      Case{"\x1b[6~", K::Refused},
      Case{"\x1b[5;5~", K::Refused},
      Case{"\x1b[Z", K::Refused},
      Case{"\x1bOP", K::Ignored},
      Case{"\x1bOS", K::Ignored},
      Case{"\x1b[15~", K::Ignored},
      Case{"\x1b[24~", K::Ignored},
      Case{"\x1b[1;2P", K::Refused},
      Case{"\x1b[15;5~", K::Refused},
      Case{"\x1b[24;3~", K::Refused},
      // VT220, the Linux console, screen and rxvt
      Case{"\x1b[1~", K::Home},
      Case{"\x1b[4~", K::End},
      Case{"\x1b[7~", K::Home},
      Case{"\x1b[8~", K::End},
      Case{"\x1b[[A", K::Ignored},
      Case{"\x1b[[E", K::Ignored},
      Case{"\x1b[11~", K::Ignored},
      Case{"\x1b[25~", K::Refused},
      Case{"\x1bOd", K::WordLeft},
      Case{"\x1bOc", K::WordRight},
      // Alt with a letter or digit, a lone Esc, control bytes
      Case{"\x1b"
           "a",
           K::Refused},
      Case{"\x1b"
           "7",
           K::Refused},
      Case{"\x1b", K::ClearEntry},
      Case{"\x7f", K::Backspace},
      Case{"\x08", K::Backspace},
      Case{"\r", K::Enter},
      Case{"\n", K::CtrlEnter},
      Case{"\t", K::Tab},
      Case{"\x03", K::Break},
      Case{"\x02", K::WordLeft},
      Case{"\x06", K::WordRight},
      Case{"\x05", K::DeleteToEnd},
      Case{"\x0b", K::Home},
      Case{"\x0e", K::End},
      Case{"\x12", K::Insert},
      Case{"\x15", K::ClearEntry},
      Case{"\x1c", K::Right},
      Case{"\x1d", K::Left},
      Case{"\x07", K::Refused},
      Case{"\x0c", K::Refused},
      Case{"\x1e", K::Refused},
      Case{"\x1f", K::Refused},
  };
  // F1 to F4 with every modifier (Shift, Alt, Ctrl, Meta and their combinations), as xterm
  // sends them and in the SS3 forms of other terminals.
  for (char key : std::string("PQRS")) {
    // The modifier is 1 plus a bit each for Shift (1), Alt (2), Ctrl (4) and Meta (8), so it runs
    // from 2 to 16. Ctrl with F1 is 1 + 4 = 5 and gives "[1;5P", "O5P" and "O1;5P" after the Esc.
    for (int modifier = 2; modifier <= 16; ++modifier) {
      std::string m = std::to_string(modifier);
      cases.push_back({"\x1b[1;" + m + key, K::Refused});
      cases.push_back({"\x1bO" + m + key, K::Refused});
      cases.push_back({"\x1bO1;" + m + key, K::Refused});
    }
  }
  for (const Case& c : cases) EXPECT_EQ(NameOf(c.bytes), c.key) << testing::PrintToString(c.bytes);
}

TEST(KeyDecoder, ControlCharactersTakenIntoTheEntry) {
  // These are the control codes without an editing function; each goes into the entry as a
  // character with its own code.
  for (unsigned char code : {0x01, 0x04, 0x0F, 0x10, 0x11, 0x13, 0x16, 0x17, 0x18, 0x19, 0x1A}) {
    std::optional<DecodedKey> decoded = DecodeKey(std::string(1, static_cast<char>(code)), false);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->key, (Key{KeyName::Character, code}));
  }
  // A byte above 0x7F is a complete character by itself and doesn't wait for others, as a UTF-8
  // lead byte would.
  std::optional<DecodedKey> high = DecodeKey("\x81", false);
  EXPECT_EQ(high->key, (Key{KeyName::Character, 0x81}));
}

TEST(KeyDecoder, WaitsForTheRestOfASequence) {
  EXPECT_FALSE(DecodeKey("\x1b", true));
  EXPECT_FALSE(DecodeKey("\x1b[1;5", true));
  EXPECT_FALSE(DecodeKey("\x1bO5", true));
  // A finished sequence is decoded at once even though more may come, and the two letters behind
  // it stay for the next call.
  std::optional<DecodedKey> first = DecodeKey("\x1b[Cab", true);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->key.name, KeyName::Right);
  EXPECT_EQ(first->length, 3u);
  // The terminal's own erase character is Backspace.
  EXPECT_EQ(DecodeKey("\x08", false, 0x08)->key.name, KeyName::Backspace);
}

TEST(KeyDecoder, UnknownSequencesNeverReachTheEntry) {
  std::optional<DecodedKey> unknown = DecodeKey("\x1b[200~x", false);
  ASSERT_TRUE(unknown);
  EXPECT_EQ(unknown->key.name, KeyName::Ignored);
  // Six bytes are Esc, "[", "200" and "~". The sequence is swallowed whole and the "x" is left to
  // be decoded as a key.
  EXPECT_EQ(unknown->length, 6u);
}
