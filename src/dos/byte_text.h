#pragma once
// Bytes as text in the records this program writes: hexadecimal digits, and %XX for the bytes
// that a record's line may not hold as they are.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace dos {

// Two lower-case hexadecimal digits a byte.
std::string HexText(const unsigned char* bytes, std::size_t size);
// False unless `text` is exactly `size` bytes as HexText writes them.
bool FromHexText(std::string_view text, unsigned char* bytes, std::size_t size);

// Each byte that `escaped` picks, and every '%', as '%' and two upper-case hexadecimal digits.
std::string PercentEscaped(std::string_view text, bool (*escaped)(unsigned char byte));
// Nothing when a '%' is not followed by two hexadecimal digits.
std::optional<std::string> PercentUnescaped(std::string_view text);

}  // namespace dos
