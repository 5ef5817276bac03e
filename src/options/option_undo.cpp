// --undo [N]: back to before the newest run in effect, or before run N.

#include "dos/drives.h"
#include "history/sha256.h"
#include "options/drive_files.h"
#include "options/file_diff.h"
#include "options/options.h"
#include "options/plain_output.h"
#include "options/run_arguments.h"
#include "options/run_history.h"
#include "options/way_back.h"
#include "platform/change_record.h"
#include "platform/drive_lock.h"
#include "platform/ending.h"
#include "process/held_signals.h"

using namespace platform;
using namespace process;

namespace options {

namespace {

// What a file is now: its look and the digest of its content (empty when it is missing).
struct Present {
  // Has three outcomes: found, missing, or neither, in which case its problem says why the file
  // could not be read.
  FileLook look;
  std::string digest;
};
// Hashes the file block by block as it is read, so the content is not gathered in memory. The
// digest is filled in only for a file that was found; a missing file and an unreadable one both
// leave it empty, so callers must test look before they trust an empty digest to mean "not there".
Present PresentOf(RunContext& context, const std::string& dosName) {
  Present present;
  history::Sha256 digest;
  present.look = ReadInBlocks(context, dosName, [&](std::string_view block) {
    digest.add(reinterpret_cast<const unsigned char*>(block.data()), block.size());
    return true;
  });
  if (present.look.found()) present.digest = digest.hex();
  return present;
}

// A file to put back, as the drive has it now and as it goes back.
struct Change {
  FileBefore before;
  std::string dosName;  // on the drive table now
  // Stays empty until WhatChanges reads the file; OnTheDrives fills in only the other two.
  Present now;
};

// The file as the history kept it: written whole with the content `digest`, or removed when
// that is empty (it was not there).
drivefiles::Result ReturnToKeptState(RunContext& context, const history::Store& store,
                                     const std::string& dosName, const std::string& digest) {
  // Putting back a file that did not exist means removing it, so this path needs nothing from the
  // store.
  if (digest.empty()) return Said(context, drivefiles::RemoveFile(DriveTableOf(context), dosName));
  std::unique_ptr<dos::ByteSource> kept = OpenKept(store, digest);
  // WhatChanges checked the copy earlier, but it is opened anew here and may be gone by now. That
  // becomes a failed result with a reason, which PutBack prints before it goes on to the next
  // file.
  if (!kept) {
    drivefiles::Result missing;
    missing.problem = "it is missing from the history";
    return missing;
  }
  return Said(context, drivefiles::WriteWholeFile(DriveTableOf(context), dosName, *kept));
}

// The DOS names of the files on today's drive table; a file whose drive is gone is left alone.
std::vector<Change> OnTheDrives(RunContext& context, const std::vector<FileBefore>& files,
                                bool& allDone) {
  std::vector<Change> changes;
  for (const FileBefore& file : files) {
    std::string dosName = DosNameNow(context, file.file);
    if (dosName.empty()) {
      WriteOutput("left alone: " + ShownAsUtf8(file.file.shown) + ", its drive (" +
                  file.file.drive + ") is not one of the drives now\n");
      // Clearing allDone does not stop the work: the other files are still put back, and the flag
      // only turns a normal exit status into a failure at the end.
      allDone = false;
      continue;
    }
    changes.push_back({file, dosName, {}});
  }
  return changes;
}

// Reads what each file is and what it goes back to; drops those already as they were.
std::vector<Change> WhatChanges(RunContext& context, std::vector<Change> candidates,
                                const history::Store& store, bool& allDone) {
  std::vector<Change> changes;
  for (Change& change : candidates) {
    const FileBefore& p = change.before;
    std::string label = ShownAsUtf8(p.file.shown);
    change.now = PresentOf(context, change.dosName);
    // An unreadable file has an empty digest, just like a missing one. It has to leave here, or
    // the comparison below would take it for a file that does not exist.
    if (!change.now.look.found() && !change.now.look.missing) {
      WriteOutput("left alone: " + label + ": " + change.now.look.problem + "\n");
      allDone = false;
      continue;
    }
    // Only a file that existed needs a kept copy. Checking it now, before anything is recorded or
    // written, means a damaged or absent copy leaves the live file as it is.
    if (!p.file.digest.empty()) {
      Kept kept = CheckKept(store, p.file.digest);
      if (kept != Kept::Whole) {
        WriteOutput("left alone: " + label + ": what it was before run " +
                    std::to_string(p.before) +
                    " cannot be put back: " + KeptProblem(kept, store, p.file.digest) + "\n");
        allDone = false;
        continue;
      }
    }
    const std::string& nowDigest = change.now.digest;
    // Two empty digests match as well: a file that did not exist then and does not exist now needs
    // no change.
    if (nowDigest == p.file.digest) continue;  // already as it was
    // A mismatch with the expected digest is reported but does not hold the file back. When
    // expected is not set there is nothing to compare with, so no line is added.
    if (p.expected && *p.expected != nowDigest)
      AddHostLine(context,
                  label + " was changed since run " + std::to_string(p.lastRun) +
                      " by something else; it is put back too, and what it was is kept in the "
                      "history");
    // Moves out of the by-value candidates list, which leaves p and nowDigest referring to
    // moved-from members; neither may be used after this point in the loop body.
    changes.push_back(std::move(change));
  }
  return changes;
}

// The ending signal that came while diff ran, or 0.
[[nodiscard]] int ShowChange(RunContext& context, const history::Store& store, const Change& change,
                             bool& diffMissing) {
  if (diffMissing) return 0;
  const history::FileState& file = change.before.file;
  std::string label = ShownAsUtf8(file.shown);
  // The live content is the first side and the kept one the second, so the diff reads in the
  // direction of the undo: its added lines are those that come back. ShowRun has its sides the
  // other way round in time, before the run and then after it.
  DiffOutcome shown = ShowDifferenceOf(
      label, DriveText(context, change.dosName),
      label + " before run " + std::to_string(change.before.before),
      [&] { return file.digest.empty() ? nullptr : OpenKept(store, file.digest); });
  diffMissing = shown.diffMissing();
  return shown.endingSignal;
}

// Each file whole before a signal ends the run: the status, that of an ending signal that came
// while diff ran when one did.
int PutBack(RunContext& context, const history::Store& store, const std::vector<Change>& changes) {
  bool allDone = true, diffMissing = false;
  // Holds ending signals for the rest of the function, so that one arriving in the middle of a
  // write cannot leave a file half put back. It is let go when this object is destroyed on return.
  EndingSignalsHeld held;
  for (const Change& change : changes) {
    // The diff is shown before its file is written, so a signal during diff leaves this file and
    // the later ones untouched, while those already put back stay so.
    if (int signal = ShowChange(context, store, change, diffMissing))
      return kExitSignalBase + signal;
    std::string label = ShownAsUtf8(change.before.file.shown);
    std::string number = std::to_string(change.before.before);
    bool removed = change.before.file.digest.empty();
    drivefiles::Result written =
        ReturnToKeptState(context, store, change.dosName, change.before.file.digest);
    // One failure does not end the loop; the remaining files are still tried, and the status tells
    // that not all went well.
    if (!written.done) {
      WriteOutput("not put back: " + label + ": " + written.problem + "\n");
      allDone = false;
    } else {
      WriteOutput(removed ? "removed " + label + ", which did not exist before run " + number + "\n"
                          : "put back " + label + " as it was before run " + number + "\n");
    }
  }
  if (diffMissing) AddHostLine(context, "/usr/bin/diff could not be run (it comes with diffutils)");
  if (EndingSignalsHeld::pending()) RecordAfterChanges(context);  // before the signal ends the run
  return allDone ? kExitNormal : kExitCommandFailed;
}

// The ending signal that came while diff ran, or 0.
[[nodiscard]] int ShowWouldChange(RunContext& context, const history::Store& store,
                                  const std::vector<Change>& changes) {
  // Returns the bare signal number, unlike PutBack, which returns a finished exit status;
  // GoBackToBefore adds kExitSignalBase to it.
  bool diffMissing = false;
  for (const Change& change : changes) {
    if (int signal = ShowChange(context, store, change, diffMissing)) return signal;
    std::string label = ShownAsUtf8(change.before.file.shown);
    std::string number = std::to_string(change.before.before);
    WriteOutput(change.before.file.digest.empty()
                    ? "would remove " + label + ", which did not exist before run " + number + "\n"
                    : "would put back " + label + " as it was before run " + number + "\n");
  }
  if (diffMissing) AddHostLine(context, "/usr/bin/diff could not be run (it comes with diffutils)");
  return 0;
}

// The newest run in effect; 0 when there is none.
std::size_t NewestInEffect(const DriveHistory& drives) {
  // Relies on done being in ascending order, so that its last entry is the newest. Runs count from
  // 1, which leaves 0 free to mean none.
  return drives.done.empty() ? 0 : drives.done.back();
}

// Why run `number` can't be undone; empty when it can.
std::string WhyNotUndone(const DriveHistory& drives, std::size_t number) {
  // The order of the tests matters: the null check must precede the uses of run, and the more
  // telling reasons come before the last one, which is what remains when a run is neither
  // forgotten, undone nor a step, yet is not in done.
  const RunView* run = drives.run(number);
  std::string named = "run " + std::to_string(number);
  if (!run) return named + " is forgotten (vorlset --forget)";
  if (run->undoneBy)
    return named + " is undone already, by run " + std::to_string(run->undoneBy) +
           " (vorlset --redo brings it back)";
  // A step is recorded as a word and a run's id, as GoBackToBefore composes it, so the first four
  // characters of one that begins "undo " are "undo".
  if (!run->record.step.empty())
    return named + " is an " + run->record.step.substr(0, 4) +
           " (vorlset --undo goes back one run in effect at a time, vorlset --redo forward)";
  for (std::size_t done : drives.done)
    if (done == number) return "";
  return named + " changed no file";
}

}  // namespace

// Returns nullopt only when drives.store is set, which is what lets callers dereference it
// afterwards. A refused history is tested first, so its own message wins over the one about the
// history being off.
std::optional<int> RefuseWithoutHistory(const DriveHistory& drives, std::string_view what) {
  if (drives.refused) return RefuseHistory(drives);
  if (drives.store) return std::nullopt;
  WriteError("vorlset: the history is off (VORLANE_HISTORY=off): there is nothing to " +
             std::string(what) + "\n");
  return kExitCommandFailed;
}

// Requires a number whose run exists and a store that is set, since both are dereferenced
// unchecked; UndoRuns makes sure of it through RefuseWithoutHistory and WhyNotUndone. The files
// are narrowed in two passes, first to those on today's drives, then to those that differ, and the
// rest are recorded and put back.
int GoBackToBefore(RunContext& context, const DriveHistory& drives, std::size_t number,
                   const std::string& step, bool dryRun) {
  const RunView& target = *drives.run(number);
  if (std::string after = drives.unreadableAfter(target); !after.empty()) {
    WriteError("vorlset: nothing was changed: the history's record " + after + ", newer than run " +
               std::to_string(number) +
               ", cannot be read, and going back past it could lose what it recorded\n");
    return kExitCommandFailed;
  }
  bool allDone = true;
  std::vector<Change> candidates = OnTheDrives(context, StateBefore(drives, number), allDone);
  std::vector<std::string> names;
  for (const Change& change : candidates) names.push_back(change.dosName);
  // The drives are held before WhatChanges reads the files, so what is compared is still what gets
  // overwritten. A dry run writes nothing and takes no hold.
  if (!dryRun)
    if (int status = StatusOf(context, HoldDrivesOf(context, names, At(0x0D01)))) return status;
  std::vector<Change> changes = WhatChanges(context, std::move(candidates), *drives.store, allDone);
  if (dryRun) {
    if (int signal = ShowWouldChange(context, *drives.store, changes))
      return kExitSignalBase + signal;
    if (changes.empty())
      WriteOutput("Nothing would change: the files are as they were before run " +
                  std::to_string(number) + ".\n");
    // Exits normally only if nothing would change and no file was left alone, so a script can tell
    // from the status whether an undo has work to do.
    return changes.empty() && allDone ? kExitNormal : kExitCommandFailed;
  }
  if (changes.empty()) {
    WriteOutput("Nothing to change: the files are as they were before run " +
                std::to_string(number) + ".\n");
    return allDone ? kExitNormal : kExitCommandFailed;
  }
  std::vector<Text> changed;
  for (const Change& change : changes) changed.push_back(change.dosName);
  // Must come before PutBack, because afterwards the present contents are overwritten and could no
  // longer be kept. Only files that really change are named, and the step with the target's id
  // marks this run as an undo or redo rather than an ordinary run.
  RecordBeforeChanging(context, changed, step + " " + target.record.id);
  int status = PutBack(context, *drives.store, changes);
  // A file left alone in the earlier passes lowers a normal end to a failure, but a signal's
  // status passes through unchanged.
  return status == kExitNormal && !allDone ? kExitCommandFailed : status;
}

int UndoRuns(RunContext& context, const std::vector<std::string>& operands) {
  std::optional<RunArguments> arguments = ParseRunArguments(
      context, operands, RunNumber::Optional, true, "usage: vorlset --undo [N] [DIR] [--dry-run]");
  if (!arguments) return kExitUsageError;
  DriveHistory drives = HistoryOfDrives(context, arguments->directory);
  if (std::optional<int> refused = RefuseWithoutHistory(drives, "undo")) return *refused;
  if (arguments->number && *arguments->number > drives.newest)
    return RefuseNumberPastNewest(*arguments->number, drives.newest);
  std::size_t number = arguments->number.value_or(NewestInEffect(drives));
  // With no run in effect the message depends on whether runs are recorded at all: an empty list
  // means there never was one to undo here, otherwise each is already undone and --redo is the way
  // on.
  if (number == 0) {
    WriteError(
        "vorlset: nothing to undo: " +
        (drives.runs.empty()
             ? "no run that changed files on this drive is recorded in " + drives.store->folder()
             : std::string("every recorded run of this drive is undone (vorlset --redo "
                           "brings the newest undo back)")) +
        "\n");
    return kExitCommandFailed;
  }
  if (std::string why = WhyNotUndone(drives, number); !why.empty()) {
    WriteError("vorlset: nothing was changed: " + why + "\n");
    return kExitCommandFailed;
  }
  return GoBackToBefore(context, drives, number, "undo", arguments->dryRun);
}

}  // namespace options
