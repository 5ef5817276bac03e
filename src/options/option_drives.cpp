// --drives: the drive table, where each drive came from, and the current directory.

#include "options/drive_list.h"
#include "options/options.h"
#include "options/plain_output.h"
#include "platform/ending.h"

using namespace platform;
using namespace options;

namespace options {

int ShowDrives(RunContext& context, const std::vector<std::string>&) {
  // The report is only read here. Its text is gathered in one string and written at the end, and a
  // drive that is not usable does not change the exit status.
  DriveReport report = ListDrives(context);
  std::string out;
  for (const DriveEntry& drive : report.drives) {
    out += std::string(1, drive.letter) + ": " + drive.place + "  (" + drive.origin + ")" +
           (drive.usable ? "" : "  no such folder or image: not a drive") + "\n";
    if (!drive.format.empty()) out += "   " + drive.format + "\n";
    for (const auto& [name, what] : drive.partitions)  // the drives its image holds
      out += "   " + name + "  (FAT " + what + ")\n";
  }
  // The notes and the current directory still follow, as they may tell why there is no letter.
  if (report.drives.empty())
    out += "no drive letters: set VORLANE_DRIVE_C (or VORLANE_DOSBOX_CONF)\n";
  for (const std::string& note : report.notes) out += "note: " + note + "\n";
  // The directory brings its own leading backslash: 'C' and "\VORLANE" give "current: C:\VORLANE".
  // Letter 0 means that only the host folder can be named.
  if (report.currentLetter != 0)
    out +=
        "current: " + std::string(1, report.currentLetter) + ":" + report.currentDirectory + "\n";
  else
    out += "current: the working directory " + report.letterlessRoot +
           " is the root of a drive without a letter\n";
  WriteOutput(out);
  return kExitNormal;
}

}  // namespace options
