#pragma once
// Showing how two files differ, as a unified diff by the system's diff program.

#include <cstdint>
#include <string_view>

namespace options {

enum class DiffShown { Shown, DiffMissing };

// The longest text that is shown line by line; of longer ones only how they differ.
inline constexpr std::uint64_t kLargestShownText = 1024 * 1024;

// Writes `diff -u` of the two files, each up to its first Ctrl-Z (a file that is not there as
// empty), to standard output: coloured when that is a terminal and NO_COLOR is not set. The
// files are read block by block; their code page 437 is shown as UTF-8.
DiffShown ShowDifference(std::string_view oldLabel, std::string_view oldFile,
                         std::string_view newLabel, std::string_view newFile);

// The same for two texts in hand (what a file is, what it was).
DiffShown ShowTextDifference(std::string_view oldLabel, std::string_view oldText,
                             std::string_view newLabel, std::string_view newText);

}  // namespace options
