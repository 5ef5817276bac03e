#pragma once
// Restarting the DOS machine.

#include <cstddef>
#include <cstdint>

// Hands the machine to the restart routine. A Linux host is not restarted by it: the command
// in VORLANE_RESTART (the emulator's or virtual machine's own means) runs in its place, and
// the call returns when that has finished or when there is none.
void RestartMachine(const std::uint8_t* routine, std::size_t length);
