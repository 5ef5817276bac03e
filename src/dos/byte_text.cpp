/*
 * Turns bytes into printable text and back in two forms: plain hexadecimal of a known size, and
 * text in which only chosen bytes become %XX. Both directions share one digit table lookup, and
 * each decoder reports malformed input instead of guessing.
 */
#include "dos/byte_text.h"

namespace dos {

namespace {

int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void AppendHex(std::string& text, unsigned char byte, const char* digits) {
  text += digits[byte >> 4];
  text += digits[byte & 15];
}

}  // namespace

std::string HexText(const unsigned char* bytes, std::size_t size) {
  std::string text;
  text.reserve(2 * size);
  for (std::size_t i = 0; i < size; ++i) AppendHex(text, bytes[i], "0123456789abcdef");
  return text;
}

// On false, `bytes` may already hold the pairs decoded before the bad one.
bool FromHexText(std::string_view text, unsigned char* bytes, std::size_t size) {
  if (text.size() != 2 * size) return false;
  for (std::size_t i = 0; i < size; ++i) {
    char high = text[2 * i], low = text[2 * i + 1];
    // As HexText writes them: lower case only.
    if ((high >= 'A' && high <= 'F') || (low >= 'A' && low <= 'F')) return false;
    int h = DigitValue(high), l = DigitValue(low);
    if (h < 0 || l < 0) return false;
    bytes[i] = static_cast<unsigned char>(h << 4 | l);
  }
  return true;
}

std::string PercentEscaped(std::string_view text, bool (*escaped)(unsigned char byte)) {
  std::string out;
  for (unsigned char c : text) {
    // '%' is escaped whatever `escaped` says, or decoding would be ambiguous: "5%" becomes "5%25".
    if (c == '%' || escaped(c)) {
      out += '%';
      AppendHex(out, c, "0123456789ABCDEF");
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::optional<std::string> PercentUnescaped(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // Both digits must lie inside the text: "%4" gives nothing, while "%41" passes and yields 4 *
    // 16 + 1 = 65, 'A'.
    if (i + 2 >= text.size()) return std::nullopt;
    int high = DigitValue(text[i + 1]), low = DigitValue(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return out;
}

}  // namespace dos
