#include "platform/change_record.h"

#include "platform/ending.h"
#include "platform/run_context.h"

namespace platform {

void RecordBeforeChanging(RunContext& context, const std::vector<Text>& dosNames,
                          const std::string& step) {
  if (context.recorder && !context.recorder->recordBefore(context, dosNames, step))
    EndWithStatus(context, kExitCommandFailed);
}

void RecordAfterChanges(RunContext& context) {
  // Once: an ending that the recorder itself brings about must not record again.
  ChangeRecorder* recorder = context.recorder;
  context.recorder = nullptr;
  if (recorder) recorder->recordAfter(context);
}

}  // namespace platform
