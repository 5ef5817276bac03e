#include "platform/text.h"

#include <new>

#include "dos/upper_case.h"
#include "platform/ending.h"

namespace platform {

Text JoinTexts(std::initializer_list<std::string_view> parts, CallSite where) {
  std::size_t total = 0;
  for (std::string_view part : parts) total += part.size();
  if (total > kLongestText) RaiseFailure(kIllegalFunctionCall, where);
  try {
    Text joined;
    joined.reserve(total);
    for (std::string_view part : parts) joined.append(part);
    return joined;
  } catch (const std::bad_alloc&) {
    RaiseFailure(kOutOfStringSpace, where);
  }
}

static Text TakeCharacters(std::string_view text, long k, bool fromStart, CallSite where) {
  if (k < 0) RaiseFailure(kIllegalFunctionCall, where);
  std::size_t count = std::min(text.size(), static_cast<std::size_t>(k));
  try {
    return Text(fromStart ? text.substr(0, count) : text.substr(text.size() - count));
  } catch (const std::bad_alloc&) {
    RaiseFailure(kOutOfStringSpace, where);
  }
}

Text FirstCharacters(std::string_view text, long k, CallSite where) {
  return TakeCharacters(text, k, true, where);
}

Text LastCharacters(std::string_view text, long k, CallSite where) {
  return TakeCharacters(text, k, false, where);
}

Text UpperCaseText(std::string_view text) {
  return dos::UpperCaseName(text);
}

}  // namespace platform
