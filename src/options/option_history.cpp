// --history: the runs that changed files on this drive, newest first.

#include <time.h>

#include "options/options.h"
#include "options/plain_output.h"
#include "options/run_arguments.h"
#include "options/run_history.h"
#include "platform/ending.h"

using namespace platform;

namespace options {

namespace {

std::string LocalTime(std::int64_t seconds) {
  time_t when = static_cast<time_t>(seconds);
  tm local{};
  // Starts empty, so a time that cannot be converted gives an empty text; the 19 characters of the
  // format fit with room to spare.
  char text[32] = "";
  if (localtime_r(&when, &local)) strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

// Whether every file of the run is now as the run left it.
bool StillLive(RunContext& context, const RunView& run) {
  // before and result run in parallel, one entry for each file, so one index serves both.
  for (std::size_t i = 0; i < run.record.before.size(); ++i) {
    std::optional<std::string> now = PresentDigest(context, run.record.before[i]);
    // A digest that is not known, now or from the run, counts as a difference: the mark is given
    // only where each file is proved to match.
    if (!now || !run.result[i] || *now != *run.result[i]) return false;
  }
  return true;
}

}  // namespace

namespace {

std::string Joined(const std::vector<std::string>& names) {
  std::string joined;
  for (const std::string& name : names) joined += (joined.empty() ? "" : ", ") + name;
  return joined;
}

// Needs a store, so the caller must have dealt with a history that is off.
std::string NoRunLine(const DriveHistory& drives) {
  std::string line = "No run that changed files on this drive (" + Joined(drives.drives) +
                     ") is recorded in " + drives.store->folder() + ".\n";
  if (!drives.otherDrives.empty())
    line += "It holds runs of " + Joined(drives.otherDrives) +
            ": was the drive's folder moved or renamed? Its runs are recorded under the name "
            "it had then.\n";
  return line;
}

std::string RunLine(const RunView& run, bool mark) {
  std::string number = std::to_string(run.number);
  // Pads the number to three places: 7 gets two blanks, 42 one, 1000 none. The test on the size
  // keeps the unsigned subtraction from wrapping round.
  std::string line = std::string(number.size() < 3 ? 3 - number.size() : 0, ' ') + number +
                     (mark ? " * " : "   ") + LocalTime(run.record.time) + "  " +
                     run.record.commandLine;
  if (!run.record.ended) line += "  (cut short)";
  if (run.undoneBy) line += "  (undone by run " + std::to_string(run.undoneBy) + ")";
  return line + "\n";
}

std::string ChangedLine(const RunView& run) {
  std::string changed;
  for (std::size_t i = 0; i < run.record.before.size(); ++i) {
    // Files that the run kept a record of but left as they were are not named.
    if (!run.changed[i]) continue;
    changed += changed.empty() ? "" : ", ";
    changed += ShownAsUtf8(run.record.before[i].shown);
    // An empty digest stands for a file that is not there: empty before the run means created,
    // empty after it removed. A result that is not known gets no remark.
    if (run.record.before[i].digest.empty())
      changed += " (created)";
    else if (run.result[i] && run.result[i]->empty())
      changed += " (removed)";
  }
  return "       changed " + (changed.empty() ? std::string("nothing") : changed) + "\n";
}

}  // namespace

int ShowHistory(RunContext& context, const std::vector<std::string>& operands) {
  std::optional<RunArguments> arguments = ParseRunArguments(
      context, operands, RunNumber::None, false, "usage: vorlset --history [DIR]");
  if (!arguments) return kExitUsageError;
  DriveHistory drives = HistoryOfDrives(context, arguments->directory);
  // A refusal is an error and is tested first; a missing store without one only means that the
  // history is off, which ends normally.
  if (drives.refused) return RefuseHistory(drives);
  if (!drives.store) {
    WriteOutput("The history is off (VORLANE_HISTORY=off): no run is recorded.\n");
    return kExitNormal;
  }
  if (drives.runs.empty()) {
    WriteOutput(NoRunLine(drives));
    return kExitNormal;
  }
  // At most one run gets the star. The runs come newest first, so where several left the same
  // contents it is the newest of them, and later ones are no longer compared.
  bool marked = false;
  std::string text;
  for (const RunView& run : drives.runs) {
    // A run cut short may have left any part of its change: its result is no state to name.
    bool mark = !marked && run.record.ended && !run.undoneBy && StillLive(context, run);
    marked = marked || mark;
    text += RunLine(run, mark) + ChangedLine(run);
  }
  // The legend is added only when a star was given.
  if (marked) text += "* the live files are as this run left them\n";
  WriteOutput(text);
  return kExitNormal;
}

}  // namespace options
