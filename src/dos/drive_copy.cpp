#include "dos/drive_copy.h"

#include <optional>

namespace dos {

DriveCopy CopyByTheDrive(ReadableFile& source, Replacement& into, std::size_t piece,
                         bool (*stop)()) {
  for (bool first = true;; first = false) {
    if (stop && stop()) return {DriveCopy::Ended::Stopped};
    CopyResult copied = into.copyFrom(source, piece);
    if (copied.code != ReplaceOutcome::Done) return {DriveCopy::Ended::Finished, copied.code};
    // A drive that stops copying by itself halfway has left a part written.
    if (!copied.value && first) return {DriveCopy::Ended::CannotCopy};
    if (!copied.value) return {DriveCopy::Ended::Finished, ReplaceOutcome::CreationError};
    if (*copied.value == 0) return {DriveCopy::Ended::Finished, ReplaceOutcome::Done};
  }
}

}  // namespace dos
