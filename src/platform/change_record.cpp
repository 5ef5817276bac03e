#include "platform/change_record.h"

#include "platform/run_context.h"

namespace platform {

namespace {
// Process-wide: every ending records what the files became.
ChangeRecorder* theRecorder = nullptr;
}  // namespace

void SetChangeRecorder(ChangeRecorder* recorder) {
  theRecorder = recorder;
}

void RecordBeforeChanging(RunContext& context, const std::vector<Text>& dosNames,
                          const std::string& step) {
  if (theRecorder) theRecorder->recordBefore(context, dosNames, step);
}

void RecordAfterChanges(RunContext& context) {
  // Once: an ending that the recorder itself brings about must not record again.
  ChangeRecorder* recorder = theRecorder;
  theRecorder = nullptr;
  if (recorder) recorder->recordAfter(context);
}

}  // namespace platform
