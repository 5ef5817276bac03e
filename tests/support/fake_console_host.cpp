/*
 * Plays the console's host from memory: its readers take from the front of the key queue and of
 * the input string, and give nothing once these are empty instead of waiting. StartTestConsole
 * sets up the run context whose screen ScreenRow then reads.
 */
#include "support/fake_console_host.h"

#include "platform/ending.h"

using namespace platform;
using namespace terminal;
using namespace process;

std::optional<Key> FakeConsoleHost::readKey() {
  if (keys.empty()) return std::nullopt;
  Key key = keys.front();
  keys.pop_front();
  return key;
}

void FakeConsoleHost::discardTypedKeys() {
  ++discards;
  keys.clear();
}

void FakeConsoleHost::pauseBeforeKeyWait() {
  keys.insert(keys.end(), typedDuringPause.begin(), typedDuringPause.end());
  typedDuringPause.clear();
}

void FakeConsoleHost::waitForAnyKey() {
  ++keyWaits;
  keyThatEndedTheWait = keys.empty() ? pressedAtTheWait : keys.front();
  keys.clear();  // a key of several bytes leaves nothing behind
}

std::optional<unsigned char> FakeConsoleHost::readStandardInputByte() {
  if (standardInput.empty()) return std::nullopt;
  unsigned char byte = static_cast<unsigned char>(standardInput.front());
  standardInput.erase(0, 1);
  return byte;
}

void StartTestConsole(RunContext& context, FakeConsoleHost& host, int rows, int columns,
                      bool inputRedirected, bool outputRedirected) {
  ConsoleState state = MakeConsoleState(rows, columns);
  // Both flags are set before StartConsole, because the state is moved into it there.
  state.inputRedirected = inputRedirected;
  state.outputRedirected = outputRedirected;
  StartConsole(context, host, std::move(state));
  StartEndings(context);
  SetModuleName(context, "VORLSET ");  // as the program names itself
}

std::string ScreenRow(RunContext& context, int row) {
  std::vector<std::uint8_t> codes = RowCodes(TheConsoleState(context), row);
  std::string text(codes.begin(), codes.end());
  // For a blank row the search gives npos, and npos + 1 wraps to 0, so the whole text goes.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

void TypeText(FakeConsoleHost& host, std::string_view text) {
  // Taken as unsigned, a code above 127 stays 128 to 255 and does not turn negative.
  for (unsigned char c : text) host.keys.push_back(Key{KeyName::Character, c});
}
