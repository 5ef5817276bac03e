#pragma once
// Keeping other runs off the drives whose files a run replaces.

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Holds, until the run ends, the drive of each DOS name given (a name without a drive letter
// is on the current drive), taken in letter order so that two runs never wait for each other.
// A drive that another run holds is waited for up to five seconds; then the run ends before
// any command with status 4 and a line naming the drive. A drive that does not exist is left
// to the commands, which report it.
void HoldDrivesOf(std::initializer_list<std::string_view> dosNames);
void HoldDrivesOf(const std::vector<std::string>& dosNames);

}  // namespace platform
