#include "dos/drive_copy.h"

#include <optional>

namespace dos {

DriveCopy CopyByTheDrive(ReadableFile& source, Replacement& into, std::size_t piece,
                         bool (*stop)()) {
  for (bool first = true;; first = false) {
    if (stop && stop()) return {DriveCopy::Ended::Stopped};
    ReplaceOutcome outcome = ReplaceOutcome::Done;
    std::optional<std::size_t> copied = into.copyFrom(source, piece, outcome);
    if (outcome != ReplaceOutcome::Done) return {DriveCopy::Ended::Finished, outcome};
    // A drive that stops copying by itself halfway has left a part written.
    if (!copied && first) return {DriveCopy::Ended::CannotCopy};
    if (!copied) return {DriveCopy::Ended::Finished, ReplaceOutcome::CreationError};
    if (*copied == 0) return {DriveCopy::Ended::Finished, ReplaceOutcome::Done};
  }
}

}  // namespace dos
