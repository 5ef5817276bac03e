#pragma once
// Replacing a file on a drive as a whole or not at all.

#include <string>
#include <string_view>

namespace dos {

enum class ReplaceOutcome { Done, NoSpace, AccessDenied, CreationError, VerifyError };

// Writes `content` to a new file beside `hostPath`, flushes it and renames it over the old
// one, keeping its permissions; a symbolic link is replaced at its target. On failure the old
// file stays as it was and nothing is left behind. `verify` reads the new file back first.
ReplaceOutcome ReplaceFile(const std::string& hostPath, std::string_view content, bool verify);

// Temporary files of a replacement begin with this; no DOS name can.
inline constexpr std::string_view kTemporaryPrefix = ".vorlcmd-";

}  // namespace dos
