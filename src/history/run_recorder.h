#pragma once
// The host's recorder of a run's changes: each file's content before the run's first change
// and at its end, kept in the history.

#include <optional>
#include <string>
#include <vector>

#include "history/history_store.h"
#include "platform/change_record.h"

namespace history {

class HistoryRecorder : public platform::ChangeRecorder {
 public:
  explicit HistoryRecorder(std::string commandLine) : commandLine_(std::move(commandLine)) {}
  // False, with a host line, when the history can't be written.
  bool recordBefore(platform::RunContext& context, const std::vector<platform::Text>& dosNames,
                    const std::string& step) override;
  void recordAfter(platform::RunContext& context) override;

 private:
  std::string commandLine_;
  std::optional<Store> store_;
  RunRecord record_;
  bool recorded_ = false;           // the record of what the files were is on the disk
  std::vector<std::string> names_;  // the DOS name of each file in record_.before
};

}  // namespace history
