#pragma once
// A file copied by the drive's own means (Replacement::copyFrom), where the drive can: the
// bytes never pass through the program.

#include <cstddef>

#include "dos/drive.h"

namespace dos {

struct DriveCopy {
  enum class Ended {
    CannotCopy,  // the drive can't copy so and nothing was written: the caller streams instead
    Finished,    // with `outcome`: Done at the source's end, else the failure
    Stopped,     // `stop` said so between two pieces
  };
  Ended ended = Ended::CannotCopy;
  ReplaceOutcome outcome = ReplaceOutcome::Done;
};

// In pieces of at most `piece` bytes, `stop` (when given) asked before each.
DriveCopy CopyByTheDrive(ReadableFile& source, Replacement& into, std::size_t piece,
                         bool (*stop)() = nullptr);

}  // namespace dos
