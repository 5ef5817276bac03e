#pragma once
// The console on a real terminal: raw keyboard, the screen drawn with escape sequences, and
// the terminal's settings put back at every ending.

#include <termios.h>

#include <string>

#include "terminal/console_host.h"
#include "terminal/terminal_output.h"

namespace terminal {

class TerminalHost : public ConsoleHost {
 public:
  // Takes the screen (standard output, else the controlling terminal, else none) and the
  // keyboard (standard input when it is a terminal) and puts the keyboard in raw mode.
  TerminalHost();
  ~TerminalHost() override;

  bool inputIsTerminal() const { return keyboard_ >= 0; }
  bool outputIsTerminal() const { return outputIsTerminal_; }
  int rows() const { return rows_; }
  int columns() const { return columns_; }

  void show(ConsoleState& state) override;
  void writeStandardOutput(std::string_view bytes) override;
  void writeStandardError(std::string_view bytes) override;
  std::optional<Key> readKey() override;
  std::optional<unsigned char> readStandardInputByte() override;
  void discardTypedKeys() override;
  void pauseBeforeKeyWait() override;
  bool breakTyped() override;
  void waitForAnyKey() override;
  void takeTerminalBack() override;
  void restoreTerminal(const ConsoleState& state) override;

 private:
  void writeScreen(const std::string& bytes);
  // The keyboard's settings as they were found.
  void giveKeyboardBack();
  // Whether a byte came from the keyboard within the time (-1: no limit); the screen is drawn
  // again meanwhile when the window changes size.
  bool waitForByte(int milliseconds);
  void redrawIfResized();

  int screen_ = -1;
  bool ownsScreen_ = false;
  int keyboard_ = -1;
  bool outputIsTerminal_ = false;
  int rows_ = 25, columns_ = 80;
  termios saved_{};
  termios raw_{};
  std::string pendingKeys_;
  TerminalOutput output_;
  bool restored_ = false;
};

}  // namespace terminal
