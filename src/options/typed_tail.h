#pragma once
// Command tails that no DOS machine would have run as typed: refused before anything is read
// or written, since a switch overwrites the only backups.

#include <cstddef>
#include <string>

#include "platform/run_context_fwd.h"
#include "platform/text.h"

namespace options {

using platform::RunContext;

// DOS keeps a command tail of at most this many characters (127 with its CR).
inline constexpr std::size_t kLongestCommandTail = 126;

// What is wrong with `tail` (the words joined by blanks, as the program joins them): longer
// than DOS takes, or a Windows directory that the shell took the backslash of (C:WINDOWS that
// is no folder while C:\WINDOWS is). Empty when nothing is.
std::string TypoInCommandTail(RunContext& context, const platform::Text& tail);

}  // namespace options
