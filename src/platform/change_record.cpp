#include "platform/change_record.h"

#include "platform/ending.h"

namespace platform {

namespace {
// Process-wide: every ending records what the files became.
ChangeRecorder* theRecorder = nullptr;
}  // namespace

void SetChangeRecorder(ChangeRecorder* recorder) {
  theRecorder = recorder;
}

void RecordBeforeChanging(const std::vector<Text>& dosNames, const std::string& step) {
  if (theRecorder && !theRecorder->recordBefore(dosNames, step)) EndWithStatus(kExitCommandFailed);
}

void RecordAfterChanges() {
  // Once: an ending that the recorder itself brings about must not record again.
  ChangeRecorder* recorder = theRecorder;
  theRecorder = nullptr;
  if (recorder) recorder->recordAfter();
}

}  // namespace platform
