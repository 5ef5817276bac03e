#pragma once
// The console's side that only the platform sees: the host that shows the screen and reads
// the keyboard, the console's state, and putting the host back at the end.

#include <optional>
#include <string_view>

#include "platform/console.h"
#include "terminal/key.h"
#include "terminal/screen_model.h"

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
  // The pause before the key wait, long enough that a key already on its way is typed ahead.
  virtual void pauseBeforeKeyWait() = 0;
  // One key read without echo; nothing of it is left for whoever reads the keyboard next.
  virtual void waitForAnyKey() = 0;
  // The console's keyboard settings again after a command, which may have changed them.
  virtual void takeTerminalBack() = 0;
  // At the end of the program: the screen kept, the cursor shown as it was found.
  virtual void restoreTerminal(const ConsoleState& state) = 0;
};

void StartConsole(ConsoleHost& host, ConsoleState initial);
ConsoleState& TheConsoleState();
ConsoleHost& TheConsoleHost();
// At every ending: the screen as the program left it, the host's own settings back.
void RestoreConsole();

// Bytes for standard output: into the file or pipe when it is redirected, else onto the
// screen at the cursor as a DOS console shows them.
void WriteStandardOutput(std::string_view bytes);
void ShowScreen();
bool InteractiveConsole();
