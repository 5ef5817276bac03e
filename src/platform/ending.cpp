/*
 * Ends a run: reports a failure if there is one, closes the files, puts the console back and
 * leaves with an exit status. During the run the noting functions only set flags and collect lines
 * in context.endings, which an ending reads later. The endings that do not return pick a status
 * and pass through FinishEnding, while ReportFailure and StatusOf hand the status back to their
 * caller. StartEndings has to come before anything is noted, because it clears the flags and
 * lines.
 */
#include "platform/ending.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <vector>

#include "platform/change_record.h"
#include "platform/console_backend.h"
#include "platform/run_context.h"
#include "platform/textfile.h"

using namespace process;
using namespace terminal;

namespace platform {

namespace {

// The code area of the program; the same for every failure.
constexpr std::uint16_t kCodeArea = 0x1F3A;

struct MessageRow {
  FailureNumber number;
  std::string_view message;
};

// Searched from the top by FailureMessage, so a row may stand anywhere; a number without a row
// gets "Unprintable error".
constexpr std::array kFailureMessages{
    MessageRow{5, "Illegal function call"},
    MessageRow{7, "Out of memory"},
    MessageRow{14, "Out of string space"},
    MessageRow{52, "Bad file name or number"},
    MessageRow{53, "File not found"},
    MessageRow{55, "File already open"},
    MessageRow{57, "Device I/O error"},
    MessageRow{62, "Input past end of file"},
    MessageRow{64, "Bad file name"},
    MessageRow{68, "Device unavailable"},
    MessageRow{70, "Permission denied"},
    MessageRow{71, "Disk not ready"},
    MessageRow{72, "Disk-media error"},
    MessageRow{75, "Path/File access error"},
    MessageRow{76, "Path not found"},
    MessageRow{0x9800, "Requires DOS 2.10 or later"},
    MessageRow{0x9803, "DOS memory-arena error"},
    MessageRow{0x9804, "Far heap corrupt"},
};

// After the screen: the cursor stands where the program's output left it.
void WriteHostLines(RunContext& context) {
  EndingState& endings = context.endings;
  std::string text;
  for (const std::string& line : endings.hostLines)
    text += endings.programName + ": " + line + "\n";
  endings.hostLines.clear();
  if (text.empty()) return;
  // A column above 1 means the output stopped in mid-line, so the first host line gets a line of
  // its own.
  if (context.console.cursorColumn > 1 && !context.console.outputRedirected) text.insert(0, "\n");
  TheConsoleHost(context).writeStandardError(text);
}

// Every ending closes files, puts the terminal back and leaves with its status.
[[noreturn]] void FinishEnding(RunContext& context, int status, bool waitForKey) {
  CloseAllFiles(context);
  // Running out of memory here must not leave this function, or the console would stay as it is
  // and the status would be lost.
  try {
    RecordAfterChanges(context);
  } catch (const std::bad_alloc&) {
    // what the files became stays unrecorded; what they were is kept
  }
  if (waitForKey && InteractiveConsole(context)) {
    WriteStandardOutput(context, "\r\nHit any key to return to system");
    ShowScreen(context);
    // Only a key pressed once the report is up ends the wait.
    TheConsoleHost(context).pauseBeforeKeyWait();
    TheConsoleHost(context).discardTypedKeys();
    TheConsoleHost(context).waitForAnyKey();
    WriteStandardOutput(context, "\r\n");
  }
  // The console is put back first, so that the host lines land after the program's screen.
  RestoreConsole(context);
  WriteHostLines(context);
  // std::exit runs no destructors of the callers' locals, so what must be undone is done above;
  // the throw unwinds to whoever catches ProgramExit.
  if (context.endings.leaveThroughExit) std::exit(status);
  throw ProgramExit{status};
}

std::string Hex4(std::uint16_t value) {
  // Four hex digits and the closing null: 0x2B gives "002B", and a 16-bit value never needs more.
  char digits[5];
  std::snprintf(digits, sizeof digits, "%04X", value);
  return digits;
}

}  // namespace

std::string_view FailureMessage(FailureNumber number) {
  for (const MessageRow& row : kFailureMessages)
    if (row.number == number) return row.message;
  return "Unprintable error";
}

FailureLocation LocationOf(const CallSite& where) {
  return {kCodeArea, where.place};
}

// Number 53 at place 0x12C gives "File not found in module ", the padded module name and " at
// address 1F3A:012C"; 0x9804 gives only "Far heap corrupt". Both stand between line breaks.
std::string FailureReport(RunContext& context, FailureNumber number, FailureLocation location) {
  std::string report = "\r\n";
  report += FailureMessage(number);
  if (number < kFirstFatalFailure) {
    report += " in ";
    report += "module ";
    report += context.endings.moduleName;
    report += " at address ";
    report += Hex4(location.area) + ":" + Hex4(location.place);
  }
  report += "\r\n";
  return report;
}

void NoteCommandFailed(RunContext& context) {
  context.endings.commandFailed = true;
}

void NoteNoConfiguration(RunContext& context) {
  context.endings.noConfiguration = true;
}

void AddHostLine(RunContext& context, std::string_view line) {
  // Lets callers pass on a problem text without first checking whether there was a problem.
  if (line.empty()) return;
  std::vector<std::string>& hostLines = context.endings.hostLines;
  for (const std::string& noted : hostLines)
    if (noted == line) return;
  hostLines.emplace_back(line);
}

void StartEndings(RunContext& context, std::string_view name) {
  context.endings.commandFailed = context.endings.noConfiguration = false;
  context.endings.hostLines.clear();
  context.endings.programName = name;
}

void SetModuleName(RunContext& context, std::string_view name) {
  std::string& moduleName = context.endings.moduleName;
  // Cut to 8 characters, then padded with blanks: "ABC" becomes "ABC" and five blanks.
  moduleName = std::string(name).substr(0, 8);
  moduleName.resize(8, ' ');
}

void EndProgram(RunContext& context) {
  // A failed command outranks a missing configuration: with both flags set the status is 1, not 3.
  FinishEnding(context,
               context.endings.commandFailed     ? kExitCommandFailed
               : context.endings.noConfiguration ? kExitNoConfiguration
                                                 : kExitNormal,
               false);
}

void EndOnSignal(RunContext& context, int signalNumber) {
  // Signal 15 gives 143; signal 2 gives 130, the same as kExitBreak.
  FinishEnding(context, kExitSignalBase + signalNumber, false);
}

void EndWithStatus(RunContext& context, int status) {
  FinishEnding(context, status, false);
}

void RaiseFailure(RunContext& context, FailureNumber number, CallSite where) {
  WriteStandardOutput(context, FailureReport(context, number, LocationOf(where)));
  bool fatal = number >= kFirstFatalFailure;
  // A fatal number does not fit the 8 bits of an exit status: the low byte of 0x9800 is 0, which
  // would read as success. So fatal failures share 255 and skip the wait for a key.
  FinishEnding(context, fatal ? kExitFatal : number, !fatal);
}

int ReportFailure(RunContext& context, FailureNumber number, CallSite where) {
  WriteStandardOutput(context, FailureReport(context, number, LocationOf(where)));
  return number >= kFirstFatalFailure ? kExitFatal : number;
}

void EndIfDecided(RunContext& context, const DecidedEnding& ending) {
  // The failure is looked at first, since DecidedEnding::WithFailure leaves the status at
  // kExitNormal. RaiseFailure does not return, so the next line runs only without a failure.
  if (ending.failure != 0) RaiseFailure(context, ending.failure, ending.where);
  if (ending.status != kExitNormal) EndWithStatus(context, ending.status);
}

int StatusOf(RunContext& context, const DecidedEnding& ending) {
  return ending.failure != 0 ? ReportFailure(context, ending.failure, ending.where) : ending.status;
}

void EndOnBreak(RunContext& context) {
  // Redirected input is left alone; only keys typed at a keyboard are dropped.
  if (!TheConsoleState(context).inputRedirected) TheConsoleHost(context).discardTypedKeys();
  WriteStandardOutput(context, "*Break*");
  FinishEnding(context, kExitBreak, true);
}

}  // namespace platform
