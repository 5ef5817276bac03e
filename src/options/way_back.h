#pragma once
// Going back to the state before a run: what --undo and --redo share.

#include <optional>
#include <string>
#include <string_view>

#include "options/run_history.h"
#include "platform/run_context_fwd.h"

namespace options {

using platform::RunContext;

// Puts every file that run `number` or a later one changed back to what it was before run
// `number`, under the drives' hold, showing each change, and records it as `step`. With
// `dryRun` only shows what would change: 0 when nothing would, 1 when something would.
int GoBackToBefore(RunContext& context, const DriveHistory& drives, std::size_t number,
                   const std::string& step, bool dryRun);

// The usage error, or the line that the history is off, before a way back reads anything.
// Nothing when the history can be read.
std::optional<int> RefuseWithoutHistory(const DriveHistory& drives, std::string_view what);

}  // namespace options
