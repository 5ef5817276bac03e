#pragma once
// The console: the screen (a model shown on the terminal) and keyboard line entry.

#include <optional>
#include <string_view>

#include "platform/call_site.h"
#include "platform/key.h"
#include "platform/screen_model.h"
#include "platform/text.h"

// What the console needs from its surroundings; the terminal is one, tests bring their own.
class ConsoleHost {
 public:
  virtual ~ConsoleHost() = default;
  // Draws what changed on the screen and rings its bells (clearing bellsPending).
  virtual void show(ConsoleState& state) = 0;
  virtual void writeStandardOutput(std::string_view bytes) = 0;
  virtual void writeStandardError(std::string_view bytes) = 0;
  // The next key from the keyboard; nothing when there is no keyboard any more.
  virtual std::optional<Key> readKey() = 0;
  // The next byte of redirected standard input, or nothing at its end.
  virtual std::optional<unsigned char> readStandardInputByte() = 0;
  virtual void discardTypedKeys() = 0;
  // Whether a break (Ctrl+C) has been typed and not yet read; other keys stay queued.
  virtual bool breakTyped() = 0;
  // A short pause, typed-ahead keys discarded, then one key read without echo.
  virtual void waitForAnyKey() = 0;
  // The terminal's own settings while a command runs, and the console's again after it.
  virtual void lendTerminal() = 0;
  virtual void takeTerminalBack() = 0;
  // At the end of the program: the screen kept, the cursor shown as it was found.
  virtual void restoreTerminal(const ConsoleState& state) = 0;
};

void StartConsole(ConsoleHost& host, ConsoleState initial);
ConsoleState& TheConsoleState();
ConsoleHost& TheConsoleHost();

void ClearScreen();
void PrintLine(std::string_view text);
void PrintText(std::string_view text);
void PlaceCursor(long row, long column, CallSite where = {});
Text ReadKeyboardLine(std::string_view prompt, CallSite where = {});
void ReleaseConsole();
void ReclaimConsole();

// Bytes for standard output: into the file or pipe when it is redirected, else onto the
// screen at the cursor as a DOS console shows them.
void WriteStandardOutput(std::string_view bytes);
void ShowScreen();
bool InteractiveConsole();
