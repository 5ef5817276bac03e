// --restore: the live files and their backups change places, the whole set as one change.

#include <functional>
#include <optional>

#include "dos/drives.h"
#include "dos/upper_case.h"
#include "drivefiles/file_swap.h"
#include "options/drive_files.h"
#include "options/options.h"
#include "options/plain_output.h"
#include "options/restore_check.h"
#include "options/restore_journal.h"
#include "platform/change_record.h"
#include "platform/command.h"
#include "platform/drive_lock.h"
#include "platform/ending.h"
#include "process/held_signals.h"
#include "switching/switch_plan.h"

using namespace platform;
using namespace switching;
using namespace options;
using drivefiles::SwapOutcome;
using drivefiles::SwapResult;

namespace options {

namespace {

// The hold file of a swap: the backup's name with Y for its last letter ("CONFIG.00Y").
Text HoldName(const Text& backup) {
  return backup.substr(0, backup.size() - 1) + "y";
}

// As DOS shows a name: a to z in upper case.
std::string Shown(std::string_view name) {
  return ShownAsUtf8(dos::UpperCaseName(name));
}

std::string PairShown(const JournalPair& pair) {
  return Shown(pair.live) + " and " + Shown(pair.backup);
}

std::string Report(const SwapOutcome& outcome, const JournalPair& pair) {
  std::string shownLive = Shown(pair.live), shownBackup = Shown(pair.backup);
  switch (outcome.result) {
    case SwapResult::Swapped:
      return "swapped " + PairShown(pair);
    case SwapResult::FinishedEarlierSwap:
      return "finished the swap of " + PairShown(pair) + " that an earlier run left unfinished";
    case SwapResult::NoBackup:
      return "left alone: " + shownLive + " has no backup " + shownBackup;
    case SwapResult::NoLiveFile:
      return "left alone: " + shownBackup + " has no live file " + shownLive;
    case SwapResult::HoldDoesNotFit:
      return "left alone: " + Shown(pair.hold) +
             ", left by a restore that was cut short, fits neither " + shownLive + " nor " +
             shownBackup + " any more; keep what you need of it and delete it";
    case SwapResult::Failed:
      break;
  }
  std::size_t reason = outcome.problem.find(": ");  // the file's name, then why
  return "not swapped: " + Shown(outcome.problem.substr(0, reason)) +
         (reason == std::string::npos ? "" : ShownAsUtf8(outcome.problem.substr(reason)));
}

// The ending signals wait for the whole restore; between two pairs the run looks whether one
// came.
using EndingsHeld = process::EndingSignalsHeld;

using Lines = std::function<void(const std::string& line)>;

// The status of a run that ends on `signal`, which holds the ending signals to its end.
int StatusOfSignal(int signal, EndingsHeld& endings) {
  endings.holdToTheEnd();
  return kExitSignalBase + signal;
}

// Says on standard error which pairs a signal left swapped and which not, and returns the
// status the run ends with, as the signal's; the journal stays for the next run.
int CutShort(RunContext& context, int signal, const std::vector<JournalPair>& pairs,
             const std::vector<bool>& swapped, EndingsHeld& endings) {
  std::string yes, no;
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    std::string& list = swapped[i] ? yes : no;
    list += (list.empty() ? "" : "; ") + PairShown(pairs[i]);
  }
  AddHostLine(context, "the restore was cut short by signal " + std::to_string(signal) +
                           ": swapped " + (yes.empty() ? "no pair" : yes) + "; not swapped " +
                           (no.empty() ? "no pair" : no) +
                           "; the next run of vorlset finishes it (" + kRestoreJournal +
                           " says what is left)");
  return StatusOfSignal(signal, endings);
}

// The drives a journal's pairs lie on (C: and the Windows directory's).
DecidedEnding HoldDrivesOfJournal(RunContext& context, const std::vector<JournalPair>& pairs) {
  std::string other = "C:";
  for (const JournalPair& pair : pairs)
    if (pair.live.size() >= 2 && pair.live[1] == ':') other = pair.live.substr(0, 2);
  return HoldDrivesOf(context, {"C:", other}, At(0x0B02));
}

SwapOutcome Swap(RunContext& context, std::string_view live, std::string_view backup,
                 std::string_view hold) {
  return Said(context, drivefiles::SwapWithBackup(DriveTableOf(context), live, backup, hold));
}

// Foreign: C:\RESTORE.00Y is there but no journal of ours, which is always written whole.
// Ended: a signal came, or its drives could not be held; the run ends as `ending` says.
enum class Finished { Nothing, Whole, LeftAlone, Failed, Foreign, Ended };

struct FinishedJournal {
  Finished finished;
  DecidedEnding ending{};
};

FinishedJournal EndedBySignal(int status) {
  return {Finished::Ended, DecidedEnding::WithStatus(status)};
}

// Brings every pair of the journal to its swapped state. Whole when it did; LeftAlone when a
// pair had changed since and is left as it is; Failed when a swap failed (the journal stays for
// a later run).
FinishedJournal FinishJournal(RunContext& context, const std::vector<JournalPair>& pairs,
                              EndingsHeld& endings, const Lines& say) {
  Finished result = Finished::Whole;
  std::vector<bool> swapped(pairs.size(), false);
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    if (int signal = endings.take())
      return EndedBySignal(CutShort(context, signal, pairs, swapped, endings));
    const JournalPair& pair = pairs[i];
    FileMark live = MarkOf(context, pair.live), backup = MarkOf(context, pair.backup);
    bool holdThere = LookAt(context, pair.hold).found();
    if (live == pair.backupBefore && backup == pair.liveBefore && !holdThere) {
      swapped[i] = true;
      say("already swapped by the restore that was cut short: " + PairShown(pair));
      continue;
    }
    if (!holdThere && !(live == pair.liveBefore && backup == pair.backupBefore)) {
      say("left alone: " + PairShown(pair) + " have changed since the restore that was cut short");
      result = Finished::LeftAlone;
      continue;
    }
    SwapOutcome outcome = Swap(context, pair.live, pair.backup, pair.hold);
    if (outcome.result == SwapResult::Swapped)
      say("swapped " + PairShown(pair) + ", finishing the restore that was cut short");
    else
      say(Report(outcome, pair));
    swapped[i] =
        outcome.result == SwapResult::Swapped || outcome.result == SwapResult::FinishedEarlierSwap;
    if (outcome.result == SwapResult::Failed) return {Finished::Failed};
    if (!swapped[i]) result = Finished::LeftAlone;
  }
  if (int signal = endings.take()) {
    RemoveRestoreJournal(context);
    return EndedBySignal(StatusOfSignal(signal, endings));
  }
  RemoveRestoreJournal(context);
  return {result};
}

// Finishes a restore that an earlier run left unfinished, holding its drives.
FinishedJournal FinishEarlierRestore(RunContext& context, EndingsHeld& endings, const Lines& say) {
  bool damaged = false;
  std::optional<std::vector<JournalPair>> pairs = LoadRestoreJournal(context, damaged);
  if (!pairs && !damaged) return {Finished::Nothing};
  if (pairs)
    if (DecidedEnding ending = HoldDrivesOfJournal(context, *pairs); !ending.none()) {
      endings.holdToTheEnd();  // the hold's ending is the run's, whatever signal comes
      return {Finished::Ended, ending};
    }
  pairs = LoadRestoreJournal(context, damaged);  // another run may have finished it meanwhile
  if (damaged) return {Finished::Foreign};
  if (!pairs) return {Finished::Nothing};
  return FinishJournal(context, *pairs, endings, say);
}

void TellForeignJournal(RunContext& context) {
  AddHostLine(context,
              std::string(kRestoreJournal) +
                  " cannot be read as a restore journal of vorlset, so vorlset did not write it: "
                  "left alone");
}

// The status of a run that finished an earlier restore and ends with it; none when there was
// none to finish.
std::optional<int> EndsWithEarlierRestore(RunContext& context, const FinishedJournal& earlier,
                                          const Lines& say) {
  switch (earlier.finished) {
    case Finished::Ended:
      return StatusOf(context, earlier.ending);
    case Finished::Nothing:
      return std::nullopt;
    case Finished::Whole:
      return kExitNormal;
    case Finished::Foreign:
      TellForeignJournal(context);  // the restore's own journal would overwrite it
      say("not swapped: " + std::string(kRestoreJournal) +
          ", which keeps the restore whole, is a file that vorlset did not write (it cannot be "
          "read as a restore journal): left alone; move it away and run --restore again");
      return kExitCommandFailed;
    default:
      return kExitCommandFailed;
  }
}

// Swaps the pairs as one change, which the journal keeps whole: a failed swap puts back the
// pairs swapped before it; a signal leaves the journal for the next run.
int SwapAsOneChange(RunContext& context, const std::vector<JournalPair>& pairs, bool allSwapped,
                    EndingsHeld& endings, const Lines& say) {
  if (drivefiles::Result saved = SaveRestoreJournal(context, pairs); !saved.done) {
    say("not swapped: " + std::string(kRestoreJournal) + ", which keeps the restore whole, " +
        "cannot be written: " + saved.problem);
    return kExitCommandFailed;
  }
  std::vector<bool> swapped(pairs.size(), false);
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    if (int signal = endings.take()) {
      if (i == 0) {  // nothing changed yet
        RemoveRestoreJournal(context);
        return StatusOfSignal(signal, endings);
      }
      return CutShort(context, signal, pairs, swapped, endings);
    }
    SwapOutcome outcome = Swap(context, pairs[i].live, pairs[i].backup, pairs[i].hold);
    say(Report(outcome, pairs[i]));
    if (outcome.result == SwapResult::Swapped) {
      swapped[i] = true;
      continue;
    }
    if (LookAt(context, pairs[i].hold).found()) {
      // The failed swap could not be put back: the next run finishes the restore instead.
      say(std::string(kRestoreJournal) + " stays: the next run of vorlset finishes the restore");
      return kExitCommandFailed;
    }
    // One change or none: the pairs already swapped go back.
    bool back = true;
    for (std::size_t j = i; j-- > 0;) {
      SwapOutcome undo = Swap(context, pairs[j].live, pairs[j].backup, pairs[j].hold);
      back = back && undo.result == SwapResult::Swapped;
      say(undo.result == SwapResult::Swapped
              ? "swapped back " + PairShown(pairs[j]) + ": the restore changes all or nothing"
              : Report(undo, pairs[j]));
    }
    if (back)
      RemoveRestoreJournal(context);
    else
      say(std::string(kRestoreJournal) + " stays: the next run of vorlset finishes the restore");
    return kExitCommandFailed;
  }
  RemoveRestoreJournal(context);
  if (int signal = endings.take()) return StatusOfSignal(signal, endings);
  return allSwapped ? kExitNormal : kExitCommandFailed;
}

}  // namespace

DecidedEnding FinishEarlierRestoreFirst(RunContext& context) {
  EndingsHeld endings;
  FinishedJournal finishedJournal =
      FinishEarlierRestore(context, endings, [&context](const std::string& line) {
        AddHostLine(context, "a restore that an earlier run left unfinished: " + line);
      });
  Finished finished = finishedJournal.finished;
  if (finished == Finished::Ended) return finishedJournal.ending;
  int signal = endings.take();  // the run ends here either way: the signal takes no effect
  if (finished == Finished::Failed) {
    AddHostLine(context, "nothing else was done");
    return DecidedEnding::WithStatus(kExitCommandFailed);
  }
  if (finished == Finished::Foreign) TellForeignJournal(context);
  return DecidedEnding::WithStatus(signal ? kExitSignalBase + signal : kExitNormal);
}

int RestoreBackups(RunContext& context, const std::vector<std::string>& operands) {
  std::vector<PlannedCopy> planned = BootBackupCopies(context);  // live file -> its backup
  Text windows = operands.empty() ? Text("C:") : WindowsDirOf(context, operands[0]);
  if (!operands.empty()) {
    std::vector<PlannedCopy> ini = IniBackupCopies(context, windows);
    planned.insert(planned.end(), ini.begin(), ini.end());
  }
  if (int status = StatusOf(context, HoldDrivesOf(context, {"C:", windows}, At(0x0B01))))
    return status;
  for (const Text& drive : {Text("C:"), windows.substr(0, 2)})
    if (drive.size() == 2 && drive[1] == ':' &&
        DriveTableOf(context).resolve(drive + "\\").error == dos::FileError::NoSuchDrive)
      AddHostLine(context, WhyNoDrive(drive[0]));
  if (std::string older = BackupNotFromLastSwitch(context, operands, planned); !older.empty()) {
    bool damaged = false;
    if (!LoadRestoreJournal(context, damaged) &&
        !damaged) {  // else the restore under way is finished
      WriteError("vorlset: " + older + "\n");
      return kExitCommandFailed;
    }
  }
  EndingsHeld endings;
  auto say = [](const std::string& line) { WriteOutput(line + "\n"); };
  std::vector<Text> changed;
  for (const PlannedCopy& copy : planned)
    changed.insert(changed.end(), {copy.source, copy.destination, HoldName(copy.destination)});
  RecordBeforeChanging(context, changed);

  // A second --restore finishes the first rather than starting over.
  if (std::optional<int> status =
          EndsWithEarlierRestore(context, FinishEarlierRestore(context, endings, say), say))
    return *status;

  bool allSwapped = true;
  std::vector<JournalPair> pairs;
  for (const PlannedCopy& copy : planned) {
    JournalPair pair{copy.source, copy.destination, HoldName(copy.destination), {}, {}};
    if (LookAt(context, pair.hold).found()) {
      // A hold file that no journal tells of: a single swap cut short; finished on its own.
      SwapOutcome outcome = Swap(context, pair.live, pair.backup, pair.hold);
      say(Report(outcome, pair));
      allSwapped = allSwapped && (outcome.result == SwapResult::Swapped ||
                                  outcome.result == SwapResult::FinishedEarlierSwap);
      continue;
    }
    pair.liveBefore = MarkOf(context, pair.live);
    pair.backupBefore = MarkOf(context, pair.backup);
    if (int signal = endings.take()) return StatusOfSignal(signal, endings);  // nothing changed yet
    SwapOutcome alone;
    if (!pair.liveBefore.found() && !pair.liveBefore.missing)
      alone.problem = pair.live + ": " + pair.liveBefore.problem;
    else if (!pair.backupBefore.found() && !pair.backupBefore.missing)
      alone.problem = pair.backup + ": " + pair.backupBefore.problem;
    else if (!pair.backupBefore.found())
      alone.result = SwapResult::NoBackup;
    else if (!pair.liveBefore.found())
      alone.result = SwapResult::NoLiveFile;
    else if (pair.liveBefore == pair.backupBefore)
      alone.result = SwapResult::Swapped;  // nothing to change
    else {
      pairs.push_back(std::move(pair));
      continue;
    }
    say(Report(alone, pair));
    allSwapped = allSwapped && alone.result == SwapResult::Swapped;
  }
  if (pairs.empty()) return allSwapped ? kExitNormal : kExitCommandFailed;

  return SwapAsOneChange(context, pairs, allSwapped, endings, say);
}

}  // namespace options
