#include "platform/ending.h"

#include <array>
#include <cstdio>

#include "platform/console.h"
#include "platform/textfile.h"

namespace {

// The code area of the program; the same for every failure.
constexpr std::uint16_t kCodeArea = 0x1F3A;

bool commandFailed = false;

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

constexpr std::string_view kModuleName = "VORLSET ";

// Every ending closes files, puts the terminal back and leaves with its status.
[[noreturn]] void FinishEnding(int status, bool waitForKey) {
  CloseAllFiles();
  if (waitForKey && InteractiveConsole()) {
    WriteStandardOutput("\r\nHit any key to return to system");
    ShowScreen();
    // Only a key pressed once the report is up ends the wait.
    TheConsoleHost().pauseBeforeKeyWait();
    TheConsoleHost().discardTypedKeys();
    TheConsoleHost().waitForAnyKey();
    WriteStandardOutput("\r\n");
  }
  TheConsoleHost().restoreTerminal(TheConsoleState());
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
  // Stable from run to run: the source file gives the high bits, the line the low ones.
  std::string_view file = where.file;
  file = file.substr(file.find_last_of('/') + 1);
  unsigned tag = 0;
  for (unsigned char c : file) tag = (tag * 31 + c) % 32;
  return {kCodeArea, static_cast<std::uint16_t>((tag << 11) | (where.line & 0x7FF))};
}

std::string FailureReport(FailureNumber number, FailureLocation location) {
  std::string report = "\r\n";
  report += FailureMessage(number);
  if (number < kFirstFatalFailure) {
    report += " in ";
    report += "module ";
    report += kModuleName;
    report += " at address ";
    report += Hex4(location.area) + ":" + Hex4(location.place);
  }
  report += "\r\n";
  return report;
}

void NoteCommandFailed() {
  commandFailed = true;
}

void StartEndings() {
  commandFailed = false;
}

void EndProgram() {
  CloseAllFiles();
  TheConsoleHost().restoreTerminal(TheConsoleState());
  throw ProgramExit{commandFailed ? kExitCommandFailed : kExitNormal};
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
