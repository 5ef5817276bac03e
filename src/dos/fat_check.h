#pragma once
// One walk over every folder and file of a FAT volume before it is changed: which clusters
// they own, and whether every chain is whole (no loop, nothing outside the disk, as long as
// its file) and owned by one file or folder only.

#include <cstdint>
#include <string>
#include <vector>

#include "dos/fat_volume.h"

namespace dos {

// The owners as the volume keeps them, walked afresh when it keeps none. Damage that the walk
// finds is noted on the volume as well, so that nothing more is written to it in this run.
const ClusterOwners& VolumeOwners(FatVolume& volume);

// Where the volume's FAT copies disagree, "" when they agree (byte for byte, as fsck.fat
// compares them). A copy of ours writes the first copy before the others, so a change of ours
// that a kill cut short may leave them apart at its own clusters' entries: those differences,
// when `ours` is given, are no damage, and the sectors that hold them are set to be written
// again from the first copy.
std::string FatCopiesDisagree(FatVolume& volume, const std::vector<std::uint32_t>* ours = nullptr);

// The copies of one run check a volume once. The first walks it; each one's change leaves, with
// its cleared intent record, a note of the run and of the image as that change left it; the
// next trusts the walk while the image is exactly so (another program's write changes its
// times). A process outside a run (an empty `run`, or one that is no plain name) walks every
// time.
inline constexpr const char* kRunVariable = "VORLANE_RUN";
// The note for a change just made to an undamaged volume by a copy of `run`; "" outside a run.
std::string CheckedNoteFor(const FatVolume& volume, const std::string& run);
// How many walks this process made. Process-wide on purpose: it exists only for the tests that
// guard the once a run.
long VolumeWalkCount();
// Whether `note` says the volume was walked, undamaged, by `run` and not changed since.
bool CheckedInThisRun(const FatVolume& volume, const std::string& run, const std::string& note);

// A host line's words for damage: what it is, and what to do about it.
std::string DamageProblem(const std::string& damage);

}  // namespace dos
