#pragma once
// The spellings of a name that differ from it only in the case of their letters.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace dos {

// Every spelling of `name` with each of its ASCII letters in upper or lower case, `name`'s own
// among them; none when there would be more than `most`.
std::vector<std::string> CaseSpellings(std::string_view name, std::size_t most);

}  // namespace dos
