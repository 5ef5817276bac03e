#pragma once
// Restarting the DOS machine.

#include <cstddef>
#include <cstdint>

#include "platform/run_context_fwd.h"

namespace platform {

// Hands the machine to the restart routine. A Linux host is not restarted by it: the command
// in VORLANE_RESTART (the emulator's or virtual machine's own means) runs in its place, and
// the call returns when that has finished or when there is none. Its output is shown like a
// command's. When there is none, or it fails, the run's normal end gives status 1 and says so.
void RestartMachine(RunContext& context, const std::uint8_t* routine, std::size_t length);

}  // namespace platform
