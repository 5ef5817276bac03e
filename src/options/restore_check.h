#pragma once
// Whether the backups are what the last switch made of the live files: a restore that would
// bring back an older state swaps nothing.

#include <string>
#include <vector>

#include "platform/run_context_fwd.h"
#include "switching/switch_plan.h"

namespace options {

using platform::RunContext;

// The line that names the first backup the last switch in effect did not make from its live
// file (the live file was missing then, or the backup changed since); empty when every backup
// is what it made, or the history is off or knows no such switch.
std::string BackupNotFromLastSwitch(RunContext& context, const std::vector<std::string>& operands,
                                    const std::vector<switching::PlannedCopy>& pairs);

}  // namespace options
