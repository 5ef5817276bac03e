#include "dos/drive_variable.h"

#include <cstdlib>

namespace dos {

std::string DriveVariable(char letter) {
  return "VORLANE_DRIVE_" + std::string(1, letter);
}

std::optional<std::string> DrivePlace(char letter) {
  if (const char* value = std::getenv(DriveVariable(letter).c_str())) return value;
  return std::nullopt;
}

}  // namespace dos
