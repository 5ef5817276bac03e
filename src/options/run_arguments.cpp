/*
 * Sorts the words after a history option into a run number, a Windows directory and a dry-run
 * flag. The flag is taken out first, wherever it stands; then the number is read from the front of
 * the rest, and what remains is checked against the drives. Each refusal writes its own usage
 * error, so the caller has only a status to return.
 */
#include "options/run_arguments.h"

#include <limits>

#include "dos/drives.h"
#include "options/options.h"
#include "options/plain_output.h"

namespace options {

namespace {

bool AllDigits(const std::string& word) {
  return !word.empty() && word.find_first_not_of("0123456789") == std::string::npos;
}

// Expects digits alone. Leading zeros don't count towards the length, so "007" is 7; more than
// nine other digits give the largest value instead of a number that std::stoul might throw on.
std::size_t NumberOf(const std::string& digits) {
  std::size_t first = digits.find_first_not_of('0');
  if (first == std::string::npos) return 0;
  if (digits.size() - first > 9) return std::numeric_limits<std::size_t>::max();
  return std::stoul(digits.substr(first));
}

// Empty when the operand names an existing directory, else why not.
std::string WhyNoDirectory(RunContext& context, const std::string& operand) {
  Text windows = WindowsDirOf(context, operand);
  dos::ResolvedName named =
      DriveTableOf(context).resolve(windows.size() == 2 ? windows + "\\" : windows);
  if (named.error == dos::FileError::NoSuchDrive ||
      (!named.drive && named.device == dos::Device::None))
    return "the Windows directory " + ShownAsUtf8(windows) + " is on no drive";
  if (named.error == dos::FileError::None && named.device == dos::Device::None && named.drive &&
      named.exists && named.isFolder)
    return "";
  return "'" + operand + "' names no existing directory";
}

}  // namespace

std::optional<RunArguments> ParseRunArguments(RunContext& context,
                                              const std::vector<std::string>& operands,
                                              RunNumber number, bool dryRunAllowed,
                                              std::string_view usage) {
  RunArguments parsed;
  std::vector<std::string> rest;
  for (const std::string& word : operands) {
    if (dryRunAllowed && word == "--dry-run")
      parsed.dryRun = true;
    else
      rest.push_back(word);
  }
  std::size_t most = number == RunNumber::None ? 1 : 2;
  if (rest.size() > most || (number == RunNumber::Required && rest.empty())) {
    UsageError(usage);
    return std::nullopt;
  }
  // With an optional number, one word is a number only if it is all digits, while two words make
  // the first one the number whatever it looks like, so that a bad one is refused below.
  bool numbered =
      number == RunNumber::Required ||
      (number == RunNumber::Optional && !rest.empty() && (rest.size() == 2 || AllDigits(rest[0])));
  if (numbered && !rest.empty()) {
    if (!AllDigits(rest[0]) || NumberOf(rest[0]) == 0) {
      UsageError("'" + rest[0] + "' is no run number: give 1 or more, digits alone (" +
                 std::string(usage) + ")");
      return std::nullopt;
    }
    parsed.number = NumberOf(rest[0]);
    rest.erase(rest.begin());
  }
  if (!rest.empty()) {
    if (std::string why = WhyNoDirectory(context, rest[0]); !why.empty()) {
      UsageError(why + " (" + std::string(usage) + ")");
      return std::nullopt;
    }
    // At most one word is left here, whichever way `number` was asked for.
    parsed.directory = rest;
  }
  return parsed;
}

int RefuseNumberPastNewest(std::size_t number, std::size_t newest) {
  // A number cut to the largest value by NumberOf would print as one the user never typed, hence
  // "that high".
  return UsageError("there is no run " +
                    (number > 999999999 ? std::string("that high") : std::to_string(number)) +
                    ": the newest run of this drive is " +
                    (newest == 0 ? std::string("none") : "run " + std::to_string(newest)) +
                    " (vorlset --history lists them)");
}

}  // namespace options
