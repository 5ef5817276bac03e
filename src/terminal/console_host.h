#pragma once
// What the console needs from its surroundings: the host that shows the screen and reads the
// keyboard. The terminal is one; a host for redirected output, the fuzzers and the tests bring
// their own, overriding only what they do.

#include <optional>
#include <string_view>

#include "terminal/key.h"
#include "terminal/screen_model.h"

namespace terminal {

class ConsoleHost {
 public:
  virtual ~ConsoleHost() = default;
  // Draws what changed on the screen and rings its bells (clearing bellsPending).
  virtual void show(ConsoleState& state) { state.bellsPending = 0; }
  virtual void writeStandardOutput(std::string_view /*bytes*/) {}
  virtual void writeStandardError(std::string_view /*bytes*/) {}
  // The next key from the keyboard; nothing when there is no keyboard any more.
  virtual std::optional<Key> readKey() { return std::nullopt; }
  // The next byte of redirected standard input, or nothing at its end.
  virtual std::optional<unsigned char> readStandardInputByte() { return std::nullopt; }
  virtual void discardTypedKeys() {}
  // Whether a break (Ctrl+C) has been typed and not yet read; other keys stay queued.
  virtual bool breakTyped() { return false; }
  // The pause before the key wait, long enough that a key already on its way is typed ahead.
  virtual void pauseBeforeKeyWait() {}
  // One key read without echo; nothing of it is left for whoever reads the keyboard next.
  virtual void waitForAnyKey() {}
  // The console's keyboard settings again after a command, which may have changed them.
  virtual void takeTerminalBack() {}
  // At the end of the program: the screen kept, the cursor shown as it was found.
  virtual void restoreTerminal(const ConsoleState& /*state*/) {}
};

}  // namespace terminal
