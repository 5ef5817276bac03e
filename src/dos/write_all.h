#pragma once
// Writing every byte to a host handle, through interruptions by signals.

#include <string_view>

// False when the host refused a write; what was written by then stays written.
bool WriteAll(int handle, std::string_view bytes);
