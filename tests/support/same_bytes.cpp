/*
 * Reports a mismatch between byte strings, or between sets of named files, as a short text rather
 * than a full dump. SameBytes compares first and builds a report only on inequality; Difference
 * then finds where the two part and has Shown quote a few bytes of each. SameFiles gathers one
 * report line for each differing, unexpected or missing name, so a single failure tells about them
 * all.
 */
#include "support/same_bytes.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr std::size_t kShown = 16;  // bytes shown from the first difference on

std::string Shown(std::string_view bytes, std::size_t from) {
  std::string text = "\"";
  // Difference passes a start no greater than either size, so the range may be empty, which prints
  // as "", but never runs backwards.
  std::size_t end = std::min(bytes.size(), from + kShown);
  for (std::size_t at = from; at < end; ++at) {
    unsigned char c = static_cast<unsigned char>(bytes[at]);
    if (c == '"' || c == '\\') {
      text += '\\';
      text += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7F) {
      text += static_cast<char>(c);
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
      text += escaped;
    }
  }
  // Dots after the closing quote mean that more bytes follow.
  text += end < bytes.size() ? "\"..." : "\"";
  return text;
}

std::string Difference(std::string_view actual, std::string_view expected) {
  // The search stops at the end of the shorter side: "abc" against "abcd" differs at byte 3.
  auto [a, e] = std::mismatch(actual.begin(), actual.end(), expected.begin(), expected.end());
  std::size_t at = static_cast<std::size_t>(a - actual.begin());
  (void)e;
  // A difference at byte 10 gives 6, so bytes 6 to 21 are shown.
  std::size_t from = at < 4 ? 0 : at - 4;  // a little of what still agreed
  return std::to_string(actual.size()) + " bytes where " + std::to_string(expected.size()) +
         " were expected; they first differ at byte " + std::to_string(at) + " (shown from " +
         std::to_string(from) + "): " + Shown(actual, from) + " against " + Shown(expected, from);
}

}  // namespace

::testing::AssertionResult SameBytes(std::string_view actual, std::string_view expected) {
  if (actual == expected) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << Difference(actual, expected);
}

::testing::AssertionResult SameFiles(const std::map<std::string, std::string>& actual,
                                     const std::map<std::string, std::string>& expected) {
  std::string report;
  for (const auto& [name, content] : actual) {
    auto other = expected.find(name);
    if (other == expected.end())
      report += "\n" + name + ": not expected (" + std::to_string(content.size()) + " bytes)";
    else if (content != other->second)
      report += "\n" + name + ": " + Difference(content, other->second);
  }
  // The first loop saw only the names in `actual`; this one adds those found only in `expected`.
  for (const auto& [name, content] : expected)
    if (!actual.count(name))
      report += "\n" + name + ": missing (" + std::to_string(content.size()) + " bytes expected)";
  if (report.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "the files differ:" << report;
}
