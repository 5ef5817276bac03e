#include "platform/ending.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <vector>

#include "platform/change_record.h"
#include "platform/console_backend.h"
#include "platform/textfile.h"

using namespace process;
using namespace terminal;

namespace platform {

namespace {

// The code area of the program; the same for every failure.
constexpr std::uint16_t kCodeArea = 0x1F3A;

// Process-wide, as the endings are: any call of the program's logic may end the run (a failure
// raised deep in a text read), and every ending reads these.
bool commandFailed = false;
bool noConfiguration = false;
std::string programName;
std::string moduleName = "        ";
std::vector<std::string> hostLines;

struct MessageRow {
  FailureNumber number;
  std::string_view message;
};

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
void WriteHostLines() {
  std::string text;
  for (const std::string& line : hostLines) text += programName + ": " + line + "\n";
  hostLines.clear();
  if (text.empty()) return;
  if (TheConsoleState().cursorColumn > 1 && !TheConsoleState().outputRedirected)
    text.insert(0, "\n");
  TheConsoleHost().writeStandardError(text);
}

bool leaveThroughExit = false;

// Every ending closes files, puts the terminal back and leaves with its status.
[[noreturn]] void FinishEnding(int status, bool waitForKey) {
  CloseAllFiles();
  try {
    RecordAfterChanges();
  } catch (const std::bad_alloc&) {
    // what the files became stays unrecorded; what they were is kept
  }
  if (waitForKey && InteractiveConsole()) {
    WriteStandardOutput("\r\nHit any key to return to system");
    ShowScreen();
    // Only a key pressed once the report is up ends the wait.
    TheConsoleHost().pauseBeforeKeyWait();
    TheConsoleHost().discardTypedKeys();
    TheConsoleHost().waitForAnyKey();
    WriteStandardOutput("\r\n");
  }
  RestoreConsole();
  WriteHostLines();
  if (leaveThroughExit) std::exit(status);
  throw ProgramExit{status};
}

std::string Hex4(std::uint16_t value) {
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

std::string FailureReport(FailureNumber number, FailureLocation location) {
  std::string report = "\r\n";
  report += FailureMessage(number);
  if (number < kFirstFatalFailure) {
    report += " in ";
    report += "module ";
    report += moduleName;
    report += " at address ";
    report += Hex4(location.area) + ":" + Hex4(location.place);
  }
  report += "\r\n";
  return report;
}

void NoteCommandFailed() {
  commandFailed = true;
}

void NoteNoConfiguration() {
  noConfiguration = true;
}

void AddHostLine(std::string_view line) {
  if (line.empty()) return;
  for (const std::string& noted : hostLines)
    if (noted == line) return;
  hostLines.emplace_back(line);
}

void LeaveThroughExit() {
  leaveThroughExit = true;
}

void StartEndings(std::string_view name) {
  commandFailed = noConfiguration = false;
  hostLines.clear();
  programName = name;
}

void SetModuleName(std::string_view name) {
  moduleName = std::string(name).substr(0, 8);
  moduleName.resize(8, ' ');
}

void EndProgram() {
  FinishEnding(commandFailed     ? kExitCommandFailed
               : noConfiguration ? kExitNoConfiguration
                                 : kExitNormal,
               false);
}

void EndOnSignal(int signalNumber) {
  FinishEnding(kExitSignalBase + signalNumber, false);
}

void EndWithStatus(int status) {
  FinishEnding(status, false);
}

void RaiseFailure(FailureNumber number, CallSite where) {
  WriteStandardOutput(FailureReport(number, LocationOf(where)));
  bool fatal = number >= kFirstFatalFailure;
  FinishEnding(fatal ? kExitFatal : number, !fatal);
}

void EndOnBreak() {
  if (!TheConsoleState().inputRedirected) TheConsoleHost().discardTypedKeys();
  WriteStandardOutput("*Break*");
  FinishEnding(kExitBreak, true);
}

}  // namespace platform
