// --show N: what run N changed, each file before and after it, as far as the history holds them.

#include "options/drive_files.h"
#include "options/file_diff.h"
#include "options/options.h"
#include "options/plain_output.h"
#include "options/run_arguments.h"
#include "options/run_history.h"
#include "options/way_back.h"
#include "platform/ending.h"

using namespace platform;

namespace options {

namespace {

// A state of the file: kept in the history, or the file as it is now. Nothing, with why, when
// neither holds it.
std::optional<TextOpener> ContentOf(RunContext& context, const history::Store& store,
                                    const history::FileState& file, const std::string& digest,
                                    std::string& why) {
  // An empty digest means the file did not exist in that state. The opener then hands out a null
  // source, which differs from returning nullopt: a file that was absent can still be shown as
  // such, while one whose content is lost cannot be shown.
  if (digest.empty()) return TextOpener([] { return std::unique_ptr<dos::ByteSource>(); });
  Kept kept = CheckKept(store, digest);
  // The opener is called later and holds the store by reference, so the store must outlive it. The
  // digest is copied, which frees the opener from the caller's string.
  if (kept == Kept::Whole) return TextOpener([&store, digest] { return OpenKept(store, digest); });
  // The drive stands in only for a copy that is absent from the history, and only while the file
  // there still has the digest asked for. A copy that is present but not whole ends in its problem
  // text instead.
  if (kept == Kept::Missing && PresentDigest(context, file) == digest)
    return DriveText(context, DosNameNow(context, file));
  why = kept == Kept::Missing ? "what it was is not kept (only what a later run found is)"
                              : KeptProblem(kept, store, digest);
  return std::nullopt;
}

}  // namespace

int ShowRun(RunContext& context, const std::vector<std::string>& operands) {
  std::optional<RunArguments> arguments = ParseRunArguments(context, operands, RunNumber::Required,
                                                            false, "usage: vorlset --show N [DIR]");
  if (!arguments) return kExitUsageError;
  DriveHistory drives = HistoryOfDrives(context, arguments->directory);
  if (std::optional<int> refused = RefuseWithoutHistory(drives, "show")) return *refused;
  std::size_t number = *arguments->number;
  if (number > drives.newest) return RefuseNumberPastNewest(number, drives.newest);
  const RunView* run = drives.run(number);
  if (!run) {
    WriteError("vorlset: run " + std::to_string(number) + " is forgotten (vorlset --forget)\n");
    return kExitCommandFailed;
  }
  if (std::string after = drives.unreadableAfter(*run); !after.empty()) {
    WriteError("vorlset: the history's record " + after + ", newer than run " +
               std::to_string(number) + ", cannot be read: what run " + std::to_string(number) +
               " left is not known\n");
    return kExitCommandFailed;
  }
  std::string shown = std::to_string(number);
  WriteOutput("Run " + shown + ": " + run->record.commandLine +
              (run->record.ended ? "" : " (cut short)") + "\n");
  bool diffMissing = false, any = false;
  // The lists before, changed and result run in parallel: index i means the same file in each.
  for (std::size_t i = 0; i < run->record.before.size(); ++i) {
    if (!run->changed[i]) continue;
    any = true;
    const history::FileState& file = run->record.before[i];
    std::string label = ShownAsUtf8(file.shown), why;
    std::optional<TextOpener> before = ContentOf(context, *drives.store, file, file.digest, why);
    // The state after is looked up only once the state before was found, so why keeps the reason
    // of the first side that failed and the single test of after covers both.
    std::optional<TextOpener> after =
        before ? ContentOf(context, *drives.store, file, *run->result[i], why) : std::nullopt;
    if (!after) {
      WriteOutput("not shown: " + label + ": " + why + "\n");
      continue;
    }
    // Once diff could not be run, later files still pass through ContentOf and get their "not
    // shown" lines; only further attempts at diff are skipped, and one host line after the loop
    // reports it.
    if (diffMissing) continue;
    DiffOutcome difference = ShowDifferenceOf(label + " before run " + shown, *before,
                                              label + " after run " + shown, *after);
    if (difference.endingSignal) return kExitSignalBase + difference.endingSignal;
    diffMissing = difference.diffMissing();
  }
  if (!any) WriteOutput("It changed no file.\n");
  if (diffMissing) AddHostLine(context, "/usr/bin/diff could not be run (it comes with diffutils)");
  return kExitNormal;
}

}  // namespace options
