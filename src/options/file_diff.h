#pragma once
// Showing how two texts differ, as a unified diff by the system's diff program.

#include <string_view>

namespace options {

enum class DiffShown { Shown, DiffMissing };

// Writes `diff -u` of the two texts to standard output, coloured when that is a terminal.
// The texts are code page 437; they are shown as UTF-8.
DiffShown ShowDifference(std::string_view oldLabel, std::string_view oldText,
                         std::string_view newLabel, std::string_view newText);

}  // namespace options
