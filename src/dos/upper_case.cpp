/*
 * Folds only a to z, byte by byte, so names keep their length and other bytes must match exactly
 * to compare equal.
 */
#include "dos/upper_case.h"

#include <algorithm>

namespace dos {

std::string UpperCaseName(std::string_view name) {
  std::string upper(name);
  std::transform(upper.begin(), upper.end(), upper.begin(), UpperAscii);
  return upper;
}

bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return UpperAscii(x) == UpperAscii(y);
         });
}

}  // namespace dos
