#pragma once
// Finds the parent of a differencing VHD as the emulators do: the paths its locators give,
// relative ones (from the child's folder) before absolute ones, then the parent's name beside
// the child. A parent is taken only where it is the one the child was made from: its unique
// id and time stamp as the child's header keeps them.

#include <memory>
#include <string>
#include <vector>

#include "dos/disk_bytes.h"
#include "dos/vhd_disk.h"

namespace dos {

// The host paths to try, in order, without repeats.
std::vector<std::string> VhdParentCandidates(const std::string& childPath,
                                             const std::vector<VhdLocator>& locators,
                                             const std::string& parentName);

// Opens `child`'s parent read-only (and its own parents, up to a bound), its path in `found`.
// DeviceFault, and why, naming both files, when none is found or the one found does not match.
Opened<DiskBytes> OpenVhdParent(const VhdDisk& child, int depth, std::string& found);

}  // namespace dos
