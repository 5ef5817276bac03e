#pragma once
// One walk over every folder and file of a FAT volume before it is changed: which clusters
// they own, and whether every chain is whole (no loop, nothing outside the disk, as long as
// its file) and owned by one file or folder only.

#include "dos/fat_volume.h"

namespace dos {

// The owners as the volume keeps them, walked afresh when it keeps none. Damage that the walk
// finds is noted on the volume as well, so that nothing more is written to it in this run.
const ClusterOwners& VolumeOwners(FatVolume& volume);

// A host line's words for damage: what it is, and what to do about it.
std::string DamageProblem(const std::string& damage);

}  // namespace dos
