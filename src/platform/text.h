#pragma once
// Texts of the DOS code page: 8-bit bytes, at most kLongestText of them.

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/call_site.h"
#include "platform/run_context_fwd.h"

namespace platform {

using Text = std::string;

inline constexpr std::size_t kLongestText = 32767;

// Joins the parts in order; more than kLongestText characters in all fails with 5.
Text JoinTexts(RunContext& context, std::initializer_list<std::string_view> parts,
               CallSite where = {});

// The first or last k characters: the whole text when k is at least its length, failure 5
// when k is negative.
Text FirstCharacters(RunContext& context, std::string_view text, long k, CallSite where = {});
Text LastCharacters(RunContext& context, std::string_view text, long k, CallSite where = {});

// Whether the first prefix.size() characters of the text are exactly the prefix; a shorter
// text never begins with it. The same as comparing FirstCharacters, without making a text.
inline bool BeginsWith(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

// The text as DOS writes it in upper case: a to z become A to Z, every other byte stays.
Text UpperCaseText(std::string_view text);

// Length as the signed count the text operations take.
inline long LengthOf(std::string_view text) {
  return static_cast<long>(text.size());
}

}  // namespace platform
