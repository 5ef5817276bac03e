#pragma once
// How DOS writes a name in upper case: A to Z for a to z, every other byte as it is.

#include <string>
#include <string_view>

namespace dos {

constexpr char UpperAscii(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - ('a' - 'A')) : c;
}
std::string UpperCaseName(std::string_view name);
// Without regard to case, as DOS compares names.
bool SameName(std::string_view a, std::string_view b);

}  // namespace dos
