#pragma once
// The three ways a run ends: the normal end, a failure report and a break.
// Errors: what fails in this layer ends the run through one of these endings, where the failure
// is met, but for what both roads share (the drives' holds), which hands a DecidedEnding up to
// its road; each ending comes back to the start-up (startup.h), which returns its status.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/call_site.h"
#include "platform/run_context_fwd.h"

namespace platform {

using FailureNumber = std::uint16_t;

inline constexpr FailureNumber kIllegalFunctionCall = 5;
inline constexpr FailureNumber kOutOfMemory = 7;
inline constexpr FailureNumber kOutOfStringSpace = 14;
inline constexpr FailureNumber kBadFileNameOrNumber = 52;
inline constexpr FailureNumber kFileNotFound = 53;
inline constexpr FailureNumber kFileAlreadyOpen = 55;
inline constexpr FailureNumber kDeviceIoError = 57;
inline constexpr FailureNumber kInputPastEndOfFile = 62;
inline constexpr FailureNumber kBadFileName = 64;
inline constexpr FailureNumber kDeviceUnavailable = 68;
inline constexpr FailureNumber kPermissionDenied = 70;
inline constexpr FailureNumber kDiskNotReady = 71;
inline constexpr FailureNumber kDiskMediaError = 72;
inline constexpr FailureNumber kPathFileAccessError = 75;
inline constexpr FailureNumber kPathNotFound = 76;
inline constexpr FailureNumber kFirstFatalFailure = 0x9800;
inline constexpr FailureNumber kRequiresNewerDos = 0x9800;
inline constexpr FailureNumber kMemoryArenaError = 0x9803;
inline constexpr FailureNumber kFarHeapCorrupt = 0x9804;

// Exit statuses handed to the caller of the program. When several apply, the first of: a
// signal or break, a failure n (its number), kExitDriveBusy, kExitCommandFailed,
// kExitNoConfiguration.
inline constexpr int kExitNormal = 0;
// A command of the run failed, a failed backup stopped the switch, or nothing was restarted.
inline constexpr int kExitCommandFailed = 1;
inline constexpr int kExitUsageError = 2;
inline constexpr int kExitNoConfiguration = 3;
inline constexpr int kExitDriveBusy = 4;
inline constexpr int kExitSignalBase = 128;  // + the signal's number
inline constexpr int kExitBreak = 130;
inline constexpr int kExitFatal = 255;

// Thrown by every ending once its work is done; the program's entry returns its status.
struct ProgramExit {
  int status;
};

struct FailureLocation {
  std::uint16_t area;
  std::uint16_t place;
};

[[noreturn]] void EndProgram(RunContext& context);
[[noreturn]] void RaiseFailure(RunContext& context, FailureNumber number, CallSite where = {});
[[noreturn]] void EndOnBreak(RunContext& context);
// A signal that ends the run: files closed, the console put back, status 128 + the number.
[[noreturn]] void EndOnSignal(RunContext& context, int signalNumber);
// Ends the run with a status of the exit-status table, without a report.
[[noreturn]] void EndWithStatus(RunContext& context, int status);
// For a run on the plain console, whose failures wait for no key: writes the failure's report
// and returns the status that the caller hands up to the start-up, which ends the run with it.
[[nodiscard]] int ReportFailure(RunContext& context, FailureNumber number, CallSite where = {});

// An ending decided by an operation that both roads share, handed up to the road: none (the
// run goes on), a status of the exit-status table, or a failure whose report names `where`.
struct DecidedEnding {
  static DecidedEnding WithStatus(int status) { return {status, 0, {}}; }
  static DecidedEnding WithFailure(FailureNumber failure, CallSite where) {
    return {kExitNormal, failure, where};
  }
  bool none() const { return failure == 0 && status == kExitNormal; }

  int status = kExitNormal;  // without a failure; kExitNormal: no ending
  FailureNumber failure = 0;
  CallSite where;
};
// Ends the run as `ending` says, a failure as RaiseFailure does; returns when there is none.
void EndIfDecided(RunContext& context, const DecidedEnding& ending);
// For a run on the plain console: the status to hand up, a failure's report written (as
// ReportFailure); kExitNormal when there is no ending.
[[nodiscard]] int StatusOf(RunContext& context, const DecidedEnding& ending);

// A command handed to the interpreter said it failed, or the run could not do its job: a
// normal end then gives status 1.
void NoteCommandFailed(RunContext& context);
// The level named no configuration: a normal end then gives status 3.
void NoteNoConfiguration(RunContext& context);
// A line for the Linux user, on standard error after the screen at the end of the run: what
// to fix in the set-up. The same line is written once; an empty one is none.
void AddHostLine(RunContext& context, std::string_view line);
// A new run, in which no command has failed yet; host lines begin with `programName`.
void StartEndings(RunContext& context, std::string_view programName = "vorlset");
// The module name that failure reports show: a field of exactly 8 characters.
void SetModuleName(RunContext& context, std::string_view name);

std::string_view FailureMessage(FailureNumber number);
FailureLocation LocationOf(const CallSite& where);
// The bytes of the report of a failure, as written to standard output.
std::string FailureReport(RunContext& context, FailureNumber number, FailureLocation location);

}  // namespace platform
