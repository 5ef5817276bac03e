// --history: the runs that changed files on this drive, newest first.

#include <time.h>

#include "options/options.h"
#include "options/plain_output.h"
#include "options/run_history.h"
#include "platform/ending.h"

using namespace platform;

namespace options {

namespace {

std::string LocalTime(std::int64_t seconds) {
  time_t when = static_cast<time_t>(seconds);
  tm local{};
  char text[32] = "";
  if (localtime_r(&when, &local)) strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

// Whether every file of the run is now as the run left it.
bool StillLive(const RunView& run) {
  for (std::size_t i = 0; i < run.record.before.size(); ++i) {
    std::optional<std::string> now = PresentDigest(run.record.before[i]);
    if (!now || !run.result[i] || *now != *run.result[i]) return false;
  }
  return true;
}

}  // namespace

int ShowHistory(const std::vector<std::string>& operands) {
  DriveHistory drives = HistoryOfDrives(operands);
  if (drives.refused) return RefuseHistory(drives);
  if (!drives.store) {
    WriteOutput("The history is off (VORLANE_HISTORY=off): no run is recorded.\n");
    return kExitNormal;
  }
  if (drives.runs.empty()) {
    WriteOutput("No run that changed files on this drive is recorded in " + drives.store->folder() +
                ".\n");
    return kExitNormal;
  }
  bool marked = false;
  std::string text;
  for (std::size_t n = 0; n < drives.runs.size(); ++n) {
    const RunView& run = drives.runs[n];
    bool mark = !marked && StillLive(run);
    marked = marked || mark;
    std::string number = std::to_string(n + 1);
    text += std::string(number.size() < 3 ? 3 - number.size() : 0, ' ') + number +
            (mark ? " * " : "   ") + LocalTime(run.record.time) + "  " + run.record.commandLine +
            "\n";
    std::string changed;
    for (std::size_t i = 0; i < run.record.before.size(); ++i) {
      if (!run.changed[i]) continue;
      changed += changed.empty() ? "" : ", ";
      changed += ShownAsUtf8(run.record.before[i].shown);
      if (run.record.before[i].digest.empty())
        changed += " (created)";
      else if (run.result[i] && run.result[i]->empty())
        changed += " (removed)";
    }
    text += "       changed " + (changed.empty() ? std::string("nothing") : changed) + "\n";
  }
  if (marked) text += "* the live files are as this run left them\n";
  WriteOutput(text);
  return kExitNormal;
}

}  // namespace options
