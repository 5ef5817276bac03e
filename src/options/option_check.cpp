// --check: every file that a configuration's CONFIG.SYS and AUTOEXEC.BAT make DOS load at
// start, looked up on the drives; nothing is copied.

#include "options/options.h"
#include "options/plain_output.h"
#include "options/typed_tail.h"
#include "platform/ending.h"
#include "switching/procedures.h"
#include "switching/program_texts.h"
#include "switching/startup_check.h"
#include "switching/switch_plan.h"

using namespace platform;
using namespace switching;
using namespace options;

namespace options {

// Needs at least one operand. Findings are gathered as lines and counted by kind on the way; the
// counts give both the summary and the exit status.
int CheckStartupFiles(RunContext& context, const std::vector<std::string>& operands) {
  Text tail = operands.size() == 2 ? operands[0] + " " + operands[1] : operands[0];
  // Refused as the switch refuses it: DIR follows the switch's rules.
  if (std::string typo = TypoInCommandTail(context, tail); !typo.empty()) {
    WriteError("vorlset: " + typo + "\n");
    return kExitUsageError;
  }
  SwitchRequest request = RequestFromCommandTail(context, tail);
  // Checked before any lookup, since the check below needs a level that stands for a
  // configuration.
  if (!NamesConfiguration(request.levelCode)) {
    WriteError("vorlset: " + AdviceText(Advice::NoConfiguration, {ShownAsUtf8(operands.back())}) +
               "\n");
    return kExitNoConfiguration;
  }
  if (request.windowsSwitch)
    if (int refused = RefuseWindowsDirAsTheSwitchDoes(context, request.windowsDir)) return refused;
  StartupCheck check(context);
  long named = 0, missing = 0, notChecked = 0;
  std::string lines;
  auto add = [&](const std::string& line) { lines += ShownAsUtf8(line) + "\n"; };
  for (const StartupFileCheck& file : check.checkConfiguration(request.levelCode)) {
    // A startup file that could not be read counts as one missing file, since nothing is known of
    // what it names.
    if (!file.read) {
      ++missing;
      add(AdviceText(Advice::CheckUnread, {file.configFile, request.levelCode}));
      continue;
    }
    named += file.namedFiles;
    for (const StartupFinding& finding : file.findings) {
      std::string number = std::to_string(finding.named.line);
      Text command = ShownCommand(finding.named);
      if (finding.presence == Presence::NoDrive) {
        // A file on a letter without a drive can be neither found nor missed, so it is counted
        // apart and does not make the check fail.
        ++notChecked;
        add(AdviceText(Advice::CheckNoDrive,
                       {file.configFile, number, command, Text(1, finding.drive) + ":"}));
      } else {
        ++missing;
        add(AdviceText(Advice::CheckMissing,
                       {file.configFile, number, command, PlacesLookedIn(finding.named),
                        AtStartWithout(finding.named)}));
      }
    }
  }
  // Added even when nothing was found wrong, so the output is never empty.
  add(AdviceText(Advice::CheckSummary, {request.levelCode, std::to_string(named),
                                        std::to_string(missing), std::to_string(notChecked)}));
  WriteOutput(lines);
  // With 12 files named, none missing and 2 not checked the status is still kExitNormal; a single
  // missing one makes it kExitCommandFailed.
  return missing ? kExitCommandFailed : kExitNormal;
}

// The short form for the other options: it goes to standard error, so their own output stays
// unmixed, and returns nothing, so their exit status does not depend on it. A level that names no
// configuration is passed over silently.
void WarnOfMissingStartupFiles(RunContext& context, const Text& level) {
  if (!NamesConfiguration(level)) return;
  StartupCheck check(context);
  std::string lines;
  for (const StartupFileCheck& file : check.checkConfiguration(level))
    for (const std::string& line : MissingStartupFileLines(file, "", false))
      lines += "vorlset: " + ShownAsUtf8(line) + "\n";
  WriteError(lines);
}

}  // namespace options
