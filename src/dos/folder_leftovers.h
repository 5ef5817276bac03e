#pragma once
// The temporary files of a folder drive's replacements: their names, and removing what killed
// copies left behind.

#include <string>
#include <string_view>

namespace dos {

// Temporary files of a replacement are named ".vorlcmd-<process id>-<random>"; no DOS name can
// begin so.
inline constexpr std::string_view kTemporaryPrefix = ".vorlcmd-";

// An unnamed temporary file gets a name only for the moment between its link and its rename,
// in this folder of the destination's folder, which exists only meanwhile: what a killed copy
// left there is found without reading the destination's folder.
inline constexpr const char* kPlacingFolder = ".vorlcmd-placing";

// A new temporary file's name for this process; "" when no random bytes could be had.
std::string TemporaryName();
// Removes the temporary files in `folder` whose process no longer runs.
void RemoveLeftovers(int folder);
// What killed copies left in the placing folder of `folder`, and the placing folder itself
// when no other copy uses it.
void RemovePlacingLeftovers(int folder);

}  // namespace dos
