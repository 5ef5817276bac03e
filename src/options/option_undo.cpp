// --undo [N]: every file that the last N runs changed goes back to what it was before them.

#include <map>

#include "dos/drives.h"
#include "history/sha256.h"
#include "options/drive_files.h"
#include "options/file_diff.h"
#include "options/options.h"
#include "options/plain_output.h"
#include "options/run_history.h"
#include "platform/change_record.h"
#include "platform/drive_lock.h"
#include "platform/ending.h"
#include "process/held_signals.h"

using namespace platform;
using namespace process;

namespace options {

namespace {

using history::FileState;

struct PutBack {
  FileState file;                       // its name and the content it goes back to
  std::size_t before = 0;               // the run (1-based) it goes back to the state before
  std::optional<std::string> expected;  // what the newest of the runs left it
  std::size_t lastRun = 0;              // that run
  std::string dosName;                  // on the drive table now
  bool changed = false;                 // by one of the runs
};

bool AllDigits(const std::string& word) {
  return !word.empty() && word.find_first_not_of("0123456789") == std::string::npos;
}

// The file as the history kept it: written whole with the content `digest`, or removed when
// that is empty (it was not there).
drivefiles::Result ReturnToKeptState(const history::Store& store, const std::string& dosName,
                                     const std::string& digest) {
  if (digest.empty()) return Said(drivefiles::RemoveFile(Drives(), dosName));
  std::unique_ptr<dos::ByteSource> kept = OpenKept(store, digest);
  if (!kept) {
    drivefiles::Result missing;
    missing.problem = "it is missing from the history";
    return missing;
  }
  return Said(drivefiles::WriteWholeFile(Drives(), dosName, *kept));
}

// What a file is now: its look and the digest of its content (empty when it is missing).
struct Present {
  FileLook look;
  std::string digest;
};
Present PresentOf(const std::string& dosName) {
  Present present;
  history::Sha256 digest;
  present.look = ReadInBlocks(dosName, [&](std::string_view block) {
    digest.add(reinterpret_cast<const unsigned char*>(block.data()), block.size());
    return true;
  });
  if (present.look.found()) present.digest = digest.hex();
  return present;
}

}  // namespace

int UndoRuns(const std::vector<std::string>& operands) {
  std::size_t count = 1;
  std::vector<std::string> rest = operands;
  if (!rest.empty() && AllDigits(rest[0])) {
    count = std::stoul(rest[0].substr(0, 9));
    rest.erase(rest.begin());
  }
  if (count == 0 || rest.size() > 1) return UsageError("usage: vorlset --undo [N] [DIR]");
  DriveHistory drives = HistoryOfDrives(rest);
  if (drives.refused) return RefuseHistory(drives);
  if (!drives.store) {
    WriteError("vorlset: the history is off (VORLANE_HISTORY=off): there is nothing to undo\n");
    return kExitCommandFailed;
  }
  if (drives.runs.size() < count) {
    WriteError(
        "vorlset: " +
        (drives.runs.empty()
             ? "no run that changed files on this drive is recorded in " + drives.store->folder()
             : "only " + std::to_string(drives.runs.size()) +
                   " runs of this drive are recorded (vorlset --history lists them)") +
        "\n");
    return drives.runs.empty() ? kExitCommandFailed : kExitUsageError;
  }

  // Each file that one of the runs changed goes back to what the oldest of them found.
  std::vector<PutBack> files;
  std::map<std::string, std::size_t> index;
  for (std::size_t n = 0; n < count; ++n) {
    const RunView& run = drives.runs[n];
    for (std::size_t i = 0; i < run.record.before.size(); ++i) {
      const FileState& file = run.record.before[i];
      auto [at, added] = index.try_emplace(file.drive + "\n" + file.path, files.size());
      if (added) files.push_back({file, n + 1, run.result[i], n + 1, "", false});
      PutBack& p = files[at->second];
      p.file = file;
      p.before = n + 1;
      p.changed = p.changed || run.changed[i];
    }
  }
  std::erase_if(files, [](const PutBack& p) { return !p.changed; });

  bool allDone = true;
  std::vector<std::string> names;
  for (PutBack& p : files) {
    p.dosName = DosNameNow(p.file);
    if (p.dosName.empty()) {
      WriteOutput("left alone: " + ShownAsUtf8(p.file.shown) + ", its drive (" + p.file.drive +
                  ") is not one of the drives now\n");
      allDone = false;
      continue;
    }
    names.push_back(p.dosName);
  }
  HoldDrivesOf(names, At(0x0D01));

  // What changes, read under the drives' hold.
  struct Change {
    const PutBack* p;
    Present now;
  };
  std::vector<Change> changes;
  for (const PutBack& p : files) {
    if (p.dosName.empty()) continue;
    Change change{&p, PresentOf(p.dosName)};
    if (!change.now.look.found() && !change.now.look.missing) {
      WriteOutput("left alone: " + ShownAsUtf8(p.file.shown) + ": " + change.now.look.problem +
                  "\n");
      allDone = false;
      continue;
    }
    if (!p.file.digest.empty() && !KeptIsWhole(*drives.store, p.file.digest)) {
      WriteOutput("left alone: " + ShownAsUtf8(p.file.shown) + ": what it was before run " +
                  std::to_string(p.before) + " is missing from the history in " +
                  drives.store->folder() + "\n");
      allDone = false;
      continue;
    }
    const std::string& nowDigest = change.now.digest;
    if (nowDigest == p.file.digest) continue;  // already as it was
    if (p.expected && *p.expected != nowDigest)
      AddHostLine(ShownAsUtf8(p.file.shown) + " was changed since run " +
                  std::to_string(p.lastRun) +
                  " by something else; it is put back too, and what it was is kept in the "
                  "history");
    changes.push_back(std::move(change));
  }
  if (changes.empty()) {
    WriteOutput("Nothing to undo: the files are as they were before run " + std::to_string(count) +
                ".\n");
    return allDone ? kExitNormal : kExitCommandFailed;
  }

  std::vector<Text> changed;
  for (const Change& change : changes) changed.push_back(change.p->dosName);
  RecordBeforeChanging(changed);

  EndingSignalsHeld held;  // every file whole before a signal ends the run
  bool diffMissing = false;
  for (const Change& change : changes) {
    const PutBack& p = *change.p;
    std::string label = ShownAsUtf8(p.file.shown);
    std::string before = label + " before run " + std::to_string(p.before);
    const history::Store& store = *drives.store;
    if (!diffMissing)
      diffMissing = ShowDifferenceOf(label, DriveText(p.dosName), before, [&] {
                      return p.file.digest.empty() ? nullptr : OpenKept(store, p.file.digest);
                    }) == DiffShown::DiffMissing;
    bool remove = p.file.digest.empty();
    drivefiles::Result written = ReturnToKeptState(store, p.dosName, p.file.digest);
    if (written.done) {
      WriteOutput((remove ? "removed " + label + ", which did not exist before run "
                          : "put back " + label + " as it was before run ") +
                  std::to_string(p.before) + "\n");
    } else {
      WriteOutput("not put back: " + label + ": " + written.problem + "\n");
      allDone = false;
    }
  }
  if (diffMissing) AddHostLine("/usr/bin/diff could not be run (it comes with diffutils)");
  if (EndingSignalsHeld::pending()) RecordAfterChanges();  // before the signal ends the run
  return allDone ? kExitNormal : kExitCommandFailed;
}

}  // namespace options
