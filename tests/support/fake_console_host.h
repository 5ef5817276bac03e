#pragma once
// A console host of the tests: keys and standard input given up front, output recorded.
// The keyboard is a queue of typed keys: line entry and the key wait take them in order, a
// discard empties it, and the keys the user types during the pause join it when it ends.

#include <deque>
#include <string>

#include "platform/console_backend.h"
#include "platform/run_context.h"

class FakeConsoleHost : public terminal::ConsoleHost {
 public:
  using ConsoleState = terminal::ConsoleState;
  using Key = terminal::Key;
  using KeyName = terminal::KeyName;

  std::deque<Key> keys;
  std::deque<Key> typedDuringPause;
  // What the user presses when the key wait finds no key typed.
  Key pressedAtTheWait{KeyName::Character, '!'};
  std::optional<Key> keyThatEndedTheWait;
  std::string standardInput;
  std::string standardOutput;
  std::string standardError;
  bool breakWaiting = false;
  int keyWaits = 0;
  int discards = 0;
  bool restored = false;

  void show(ConsoleState& state) override {
    bells += state.bellsPending;
    state.bellsPending = 0;
  }
  void writeStandardOutput(std::string_view bytes) override { standardOutput += bytes; }
  void writeStandardError(std::string_view bytes) override { standardError += bytes; }
  bool breakTyped() override { return breakWaiting; }
  std::optional<Key> readKey() override;
  std::optional<unsigned char> readStandardInputByte() override;
  void discardTypedKeys() override;
  void pauseBeforeKeyWait() override;
  void waitForAnyKey() override;
  void takeTerminalBack() override {}
  void restoreTerminal(const ConsoleState&) override { restored = true; }

  int bells = 0;
  // Bells rung so far, also those not yet shown.
  int allBells(platform::RunContext& context) const {
    return bells + platform::TheConsoleState(context).bellsPending;
  }
};

// Starts the console on a fresh screen of the given size, on `host`.
void StartTestConsole(platform::RunContext& context, FakeConsoleHost& host, int rows = 25,
                      int columns = 80, bool inputRedirected = false,
                      bool outputRedirected = false);

// The text of one row of the console's screen, trailing blanks dropped.
std::string ScreenRow(platform::RunContext& context, int row);

// Keys for the characters of `text`.
void TypeText(FakeConsoleHost& host, std::string_view text);
