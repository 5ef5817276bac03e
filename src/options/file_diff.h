#pragma once
// Showing how two files differ, as a unified diff by the system's diff program.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "dos/drive.h"
#include "drivefiles/drive_file.h"
#include "platform/run_context_fwd.h"

namespace options {

using platform::RunContext;

enum class DiffShown { Shown, DiffMissing };

// How a difference was shown, and an ending signal (SIGINT, SIGTERM, SIGHUP, SIGQUIT) that came
// while diff ran, or 0: the caller then shows nothing more and returns the signal's status.
struct DiffOutcome {
  DiffShown shown = DiffShown::Shown;
  int endingSignal = 0;
  bool diffMissing() const { return shown == DiffShown::DiffMissing; }
};

// The longest text that is shown line by line; of longer ones only how they differ.
inline constexpr std::uint64_t kLargestShownText = 1024 * 1024;

// A text that can be read from its beginning as often as needed; a null source is empty.
using TextOpener = std::function<std::unique_ptr<dos::ByteSource>()>;
// The file `dosName` on the drives (not there: empty).
TextOpener DriveText(RunContext& context, std::string_view dosName);

// Of texts too long to show: that they differ, from which byte on, and their sizes.
std::string TooLongToShow(std::string_view oldLabel, std::string_view newLabel,
                          const drivefiles::ByteComparison& texts);

// Writes `diff -u` of the two texts, each up to its first Ctrl-Z, to standard output: coloured
// when that is a terminal and NO_COLOR is not set; a text longer than kLargestShownText gives
// the line of TooLongToShow instead. The texts are read block by block; their code page 437 is
// shown as UTF-8.
DiffOutcome ShowDifferenceOf(std::string_view oldLabel, const TextOpener& oldText,
                             std::string_view newLabel, const TextOpener& newText);
// The same for two files on the drives (a file that is not there as empty).
DiffOutcome ShowDifference(RunContext& context, std::string_view oldLabel, std::string_view oldFile,
                           std::string_view newLabel, std::string_view newFile);

}  // namespace options
