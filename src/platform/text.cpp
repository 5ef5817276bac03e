/*
 * Joins and cuts texts into new ones, reporting a bad length or a failed allocation as a failure
 * of the run at the caller's `where`.
 */
#include "platform/text.h"

#include <new>

#include "dos/upper_case.h"
#include "platform/ending.h"
#include "platform/run_context.h"

namespace platform {

Text JoinTexts(RunContext& context, std::initializer_list<std::string_view> parts, CallSite where) {
  std::size_t total = 0;
  for (std::string_view part : parts) total += part.size();
  // Tested on the sum, before anything is allocated; exactly 32767 still passes.
  if (total > kLongestText) RaiseFailure(context, kIllegalFunctionCall, where);
  try {
    Text joined;
    joined.reserve(total);
    for (std::string_view part : parts) joined.append(part);
    return joined;
  } catch (const std::bad_alloc&) {
    RaiseFailure(context, kOutOfStringSpace, where);
  }
}

static Text TakeCharacters(RunContext& context, std::string_view text, long k, bool fromStart,
                           CallSite where) {
  // Must come before the cast below, which would turn -1 into a huge count and so give the whole
  // text.
  if (k < 0) RaiseFailure(context, kIllegalFunctionCall, where);
  std::size_t count = std::min(text.size(), static_cast<std::size_t>(k));
  try {
    // For "HELLO" and k = 2 the last characters start at 5 - 2 = 3: "LO".
    return Text(fromStart ? text.substr(0, count) : text.substr(text.size() - count));
  } catch (const std::bad_alloc&) {
    RaiseFailure(context, kOutOfStringSpace, where);
  }
}

Text FirstCharacters(RunContext& context, std::string_view text, long k, CallSite where) {
  return TakeCharacters(context, text, k, true, where);
}

Text LastCharacters(RunContext& context, std::string_view text, long k, CallSite where) {
  return TakeCharacters(context, text, k, false, where);
}

Text UpperCaseText(std::string_view text) {
  return dos::UpperCaseName(text);
}

}  // namespace platform
