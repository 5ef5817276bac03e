#pragma once
// The host's recorder of a run's changes: each file's content before the run's first change
// and at its end, kept in the history.

#include <optional>
#include <string>
#include <vector>

#include "dos/drives.h"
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
  bool recorded_ = false;  // the record of what the files were is on the disk
  // Where each file of record_.before was found: read there again at the end, without a
  // second look-up of its name.
  std::vector<dos::ResolvedName> places_;
};

}  // namespace history
