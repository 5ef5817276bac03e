#include "history/run_recorder.h"

#include <algorithm>

#include "history/drive_files.h"
#include "platform/ending.h"

using namespace platform;

namespace history {

namespace {

[[noreturn]] void CannotRecord(const std::string& folder, const std::string& problem) {
  AddHostLine("the history cannot be written in " + folder + " (" + problem +
              "), so nothing was changed; set VORLANE_HISTORY to a folder that can be "
              "written, or VORLANE_HISTORY=off to run without a history");
  EndWithStatus(kExitCommandFailed);
}

}  // namespace

void HistoryRecorder::recordBefore(const std::vector<Text>& dosNames, const std::string& step) {
  if (store_) return;  // once a run
  Location where = HistoryLocation();
  if (where.off) return;
  if (where.folder.empty()) CannotRecord("no folder", where.problem);
  const Store& store = store_.emplace(where.folder);
  std::string problem;
  if (!store.prepare(problem)) CannotRecord(where.folder, problem);
  HistoryHold held = store.hold(false, problem);  // until the record names what is kept
  if (!held) CannotRecord(where.folder, problem);
  record_.id = NewRunId(record_.time);
  record_.commandLine = commandLine_;
  record_.step = step;
  for (const Text& name : dosNames) {
    FileState file;
    dos::ResolvedName resolved;
    if (!Locate(name, file, resolved)) continue;
    auto same = [&](const FileState& kept) {
      return kept.drive == file.drive && kept.path == file.path;
    };
    if (std::any_of(record_.before.begin(), record_.before.end(), same)) continue;
    bool unreadable = false;
    if (!KeepPresent(store, resolved, file, problem, unreadable)) {
      if (!unreadable) CannotRecord(where.folder, problem);
      // A file the drive can't read can't be backed up or copied either: the run's own read
      // meets it and says why, as DOS would. The history does not claim to have it.
      AddHostLine(problem + ", so the history does not have it");
      problem.clear();
      continue;
    }
    record_.before.push_back(file);
    names_.push_back(name);
  }
  if (!store.flushContents(problem) || !store.writeBegin(record_, problem))
    CannotRecord(where.folder, problem);
  recorded_ = true;
}

void HistoryRecorder::recordAfter() {
  if (!recorded_) return;
  std::string problem;
  record_.after.clear();
  for (std::size_t i = 0; i < names_.size() && problem.empty(); ++i) {
    FileState file = record_.before[i];
    dos::ResolvedName resolved = dos::TheDriveTable().resolve(names_[i]);
    bool unreadable = false;
    if (!DigestPresent(resolved, file, problem, unreadable) && unreadable) {
      problem.clear();  // what it became is unknown: a later undo leaves it as it then is
      file.digest = record_.before[i].digest;
    }
    record_.after.push_back(file);
  }
  if (problem.empty() && store_->writeEnd(record_, problem)) return;
  AddHostLine("what this run changed could not be added to the history in " + store_->folder() +
              " (" + problem + "); what the files were before it is there");
}

}  // namespace history
