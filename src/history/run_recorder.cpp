#include "history/run_recorder.h"

#include <algorithm>
#include <functional>
#include <optional>

#include "drivefiles/live_files.h"
#include "history/run_begin.h"
#include "history/sha256.h"
#include "platform/ending.h"

using namespace platform;

namespace history {

namespace {

bool CannotRecord(RunContext& context, const std::string& folder, const std::string& problem) {
  AddHostLine(context, "the history cannot be written in " + folder + " (" + problem +
                           "), so nothing was changed; set VORLANE_HISTORY to a folder that can be "
                           "written, or VORLANE_HISTORY=off to run without a history");
  return false;
}

void SayAll(RunContext& context, const drivefiles::Result& result) {
  for (const std::string& line : result.hostLines) AddHostLine(context, line);
}

FileState StateOf(const drivefiles::LiveFile& live) {
  FileState file;
  file.drive = live.drive;
  file.path = live.path;
  file.shown = live.shown;
  return file;
}

// Sets the file's digest from what `take` makes of its present content (empty for a missing
// file).
drivefiles::PresentTaken Take(
    RunContext& context, drivefiles::OpenedLiveFile& live, FileState& file,
    const std::function<std::string(dos::ByteSource&, std::string&)>& take) {
  file.digest.clear();
  drivefiles::PresentTaken taken = drivefiles::TakePresent(live, [&](dos::ByteSource& source) {
    drivefiles::Result took;
    file.digest = take(source, took.problem);
    took.done = !file.digest.empty();
    return took;
  });
  SayAll(context, taken);
  return taken;
}

std::string DigestOf(dos::ByteSource& source, std::string& why) {
  Sha256 digest;
  unsigned char buffer[65536];
  for (;;) {
    dos::ReadResult got = source.read(buffer, sizeof buffer);
    if (got.code != dos::FileError::None) {
      why = "the file could not be read";
      return "";
    }
    if (got.value == 0) return digest.hex();
    digest.add(buffer, got.value);
  }
}

// The digest of what is at `place` now, "" when no file is there; nothing when it could not be
// read. The name is walked afresh, once: the run may have put another file in its place.
std::optional<std::string> DigestNow(const dos::ResolvedName& place) {
  dos::FoundToRead now = place.drive->findAndOpen(place.path);
  const dos::Attributes& found = now.found;
  dos::FileError error = found.error;
  if (error == dos::FileError::None && (found.outside || !found.exists))
    error = dos::FileError::NoSuchFile;
  else if (error == dos::FileError::None && found.isFolder)
    error = dos::FileError::AccessRefused;
  else if (error == dos::FileError::None)
    error = now.opened.code;
  if (!now.opened.value)
    return error == dos::FileError::NoSuchFile || error == dos::FileError::NoSuchDirectory
               ? std::optional<std::string>("")
               : std::nullopt;
  std::string why;
  std::string digest = DigestOf(*now.opened.value, why);
  now.opened.value->close();
  if (digest.empty()) return std::nullopt;
  return digest;
}

}  // namespace

bool HistoryRecorder::recordBefore(RunContext& context, const std::vector<Text>& dosNames,
                                   const std::string& step) {
  if (store_) return true;  // once a run
  Location where = HistoryLocation();
  if (where.off) return true;
  if (where.folder.empty()) return CannotRecord(context, "no folder", where.problem);
  const Store& store = store_.emplace(where.folder);
  std::string problem;
  if (!store.prepare(problem)) return CannotRecord(context, where.folder, problem);
  HistoryHold held = store.hold(false, problem);  // until the record names what is kept
  if (!held) return CannotRecord(context, where.folder, problem);
  RunBegin begin(store);
  record_.id = NewRunId(record_.time);
  record_.commandLine = commandLine_;
  record_.step = step;
  for (const Text& name : dosNames) {
    // Found and opened in one walk; a name met twice is read once.
    drivefiles::OpenedLiveFile live = drivefiles::LocateAndOpen(DriveTableOf(context), name);
    SayAll(context, live.file);
    if (!live.file.done) continue;
    FileState file = StateOf(live.file);
    auto same = [&](const FileState& kept) {
      return kept.drive == file.drive && kept.path == file.path;
    };
    if (std::any_of(record_.before.begin(), record_.before.end(), same)) continue;
    drivefiles::PresentTaken kept =
        Take(context, live, file,
             [&](dos::ByteSource& source, std::string& why) { return begin.keep(source, why); });
    if (!kept.done) {
      if (!kept.unreadable) return CannotRecord(context, where.folder, kept.problem);
      // A file the drive can't read can't be backed up or copied either: the run's own read
      // meets it and says why, as DOS would. The history does not claim to have it.
      AddHostLine(context, kept.problem + ", so the history does not have it");
      continue;
    }
    record_.before.push_back(file);
    places_.push_back(live.file.resolved);
  }
  if (!begin.write(record_, problem)) return CannotRecord(context, where.folder, problem);
  recorded_ = true;
  return true;
}

void HistoryRecorder::recordAfter(RunContext& context) {
  if (!recorded_) return;
  std::string problem;
  record_.after.clear();
  for (std::size_t i = 0; i < places_.size(); ++i) {
    FileState file = record_.before[i];
    // Unreadable: what it became is unknown, and a later undo leaves it as it then is.
    if (std::optional<std::string> now = DigestNow(places_[i])) file.digest = *now;
    record_.after.push_back(file);
  }
  if (problem.empty() && store_->writeEnd(record_, problem)) return;
  AddHostLine(context, "what this run changed could not be added to the history in " +
                           store_->folder() + " (" + problem +
                           "); what the files were before it is there");
}

}  // namespace history
