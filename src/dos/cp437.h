#pragma once
// Code page 437: the PC's character set, shown on a Unicode terminal.

#include <optional>
#include <string>

namespace dos {

char32_t GlyphOf(unsigned char code);
std::optional<unsigned char> CodeOfGlyph(char32_t codePoint);
void AppendUtf8(std::string& out, char32_t codePoint);

}  // namespace dos
