#pragma once
// The record of a restore under way: which pairs it swaps, and what each file held before.
// Written and flushed before the first swap, removed after the last, so that a restore cut
// short by a kill is finished by the next run rather than left half done.

#include <optional>
#include <string>
#include <vector>

#include "options/drive_files.h"
#include "platform/run_context_fwd.h"

namespace options {

using platform::RunContext;

struct JournalPair {
  std::string live, backup, hold;  // DOS names
  FileMark liveBefore, backupBefore;
};

// On drive C:, beside the boot files' hold files.
inline constexpr const char* kRestoreJournalName = "RESTORE.00Y";
inline constexpr const char* kRestoreJournal = "C:\\RESTORE.00Y";

// Written and flushed, else why not; its host lines passed on.
drivefiles::Result SaveRestoreJournal(RunContext& context, const std::vector<JournalPair>& pairs);
// Nothing when there is no journal; `damaged` set when there is one that can't be read.
std::optional<std::vector<JournalPair>> LoadRestoreJournal(RunContext& context, bool& damaged);
void RemoveRestoreJournal(RunContext& context);

std::string RestoreJournalText(const std::vector<JournalPair>& pairs);
std::optional<std::vector<JournalPair>> ParseRestoreJournal(std::string_view text);

}  // namespace options
