#pragma once
// The operands of the options that read the history: a run number or count, a Windows
// directory, and --dry-run after --undo and --redo. Refused before anything is read.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/run_context_fwd.h"

namespace options {

using platform::RunContext;

enum class RunNumber { None, Optional, Required };

struct RunArguments {
  std::optional<std::size_t> number;   // digits alone, 1 or more (huge: past every run)
  std::vector<std::string> directory;  // the Windows directory, when one is given
  bool dryRun = false;
};

// Nothing after a usage error said on standard error (status 2): a number that is not digits
// alone or is 0, a directory that names no existing directory, too many operands.
std::optional<RunArguments> ParseRunArguments(RunContext& context,
                                              const std::vector<std::string>& operands,
                                              RunNumber number, bool dryRunAllowed,
                                              std::string_view usage);
// The usage error for a number past the newest run; its status.
int RefuseNumberPastNewest(std::size_t number, std::size_t newest);

}  // namespace options
