#pragma once
// VORLANE_DRIVE_<L>: the environment variable that places drive L: on the host, read here
// alone so that the drive table and every line that explains a missing drive agree.

#include <map>
#include <optional>
#include <string>

namespace dos {

// "VORLANE_DRIVE_C" for 'C'.
std::string DriveVariable(char letter);
// Its value, when it is set.
std::optional<std::string> DrivePlace(char letter);
// Every letter's that is set, found in one pass over the environment (as getenv would: the
// first of a name wins).
std::map<char, std::string> DrivePlaces();

}  // namespace dos
