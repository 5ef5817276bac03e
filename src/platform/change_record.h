#pragma once
// Keeping what a run is about to change, so that every earlier state of the files can come
// back. The program's logic names the files; how and where they are kept is the host's.

#include <string>
#include <vector>

#include "platform/run_context_fwd.h"
#include "platform/text.h"

namespace platform {

class ChangeRecorder {
 public:
  virtual ~ChangeRecorder() = default;
  // Keeps the present content of each named file (a missing one as missing) before the run's
  // first change; false when it can't, after a host line that says why.
  // `step` says what the run is to the way back ("undo ID", "redo ID"); empty for any other.
  [[nodiscard]] virtual bool recordBefore(RunContext& context, const std::vector<Text>& dosNames,
                                          const std::string& step) = 0;
  // At the end of the run: what the named files are now.
  virtual void recordAfter(RunContext& context) = 0;
};

// Called once the run holds its drives and before its first command or change; ends the run
// with status 1 when what the files are could not be kept.
void RecordBeforeChanging(RunContext& context, const std::vector<Text>& dosNames,
                          const std::string& step = "");
// Called by every ending.
void RecordAfterChanges(RunContext& context);

}  // namespace platform
