#pragma once
// What to send a VT/ECMA-48 terminal so that it shows the screen model.

#include <string>
#include <vector>

#include "platform/screen_model.h"

class TerminalOutput {
 public:
  // The bytes that bring the terminal from what it showed last to `state`: the rows that
  // changed, the bells, the cursor. Clears state.bellsPending.
  std::string render(ConsoleState& state);
  // The cursor shown again in the terminal's own shape, where the model left it.
  static std::string finalCursor(const ConsoleState& state);

 private:
  std::vector<Cell> shown_;  // empty: the terminal's content is unknown
  int shownRow_ = 0, shownColumn_ = 0;
  CursorLook shownLook_ = CursorLook::Block;
  bool cursorKnown_ = false;
};
