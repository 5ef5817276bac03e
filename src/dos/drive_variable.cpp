/*
 * Finds which host place belongs to a drive letter, either for one letter through getenv or for
 * all letters in one walk over environ, by the same name prefix.
 */
#include "dos/drive_variable.h"

#include <cstdlib>
#include <string_view>

extern char** environ;

namespace dos {

std::string DriveVariable(char letter) {
  return "VORLANE_DRIVE_" + std::string(1, letter);
}

std::optional<std::string> DrivePlace(char letter) {
  if (const char* value = std::getenv(DriveVariable(letter).c_str())) return value;
  return std::nullopt;
}

std::map<char, std::string> DrivePlaces() {
  constexpr std::string_view kPrefix = "VORLANE_DRIVE_";
  std::map<char, std::string> places;
  for (char** entry = environ; entry && *entry; ++entry) {
    std::string_view text = *entry;
    // A letter and '=' must follow the prefix, so both reads below stay in bounds; an empty value
    // still counts.
    if (!text.starts_with(kPrefix) || text.size() < kPrefix.size() + 2) continue;
    char letter = text[kPrefix.size()];
    if (letter < 'A' || letter > 'Z' || text[kPrefix.size() + 1] != '=') continue;
    places.emplace(letter, std::string(text.substr(kPrefix.size() + 2)));
  }
  return places;
}

}  // namespace dos
