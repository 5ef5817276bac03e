#pragma once
// What to send a VT/ECMA-48 terminal so that it shows the screen model.

#include <string>
#include <vector>

#include "terminal/screen_model.h"

namespace terminal {

class TerminalOutput {
 public:
  // The terminal's window, rows x columns; 0 takes the size of the first screen rendered.
  explicit TerminalOutput(int windowRows = 0, int windowColumns = 0);

  // The bytes that bring the terminal from what it showed last to `state`: lines that left
  // the screen pushed into the terminal's scrollback, the rows that changed, the bells, the
  // cursor. Clears state.bellsPending.
  std::string render(ConsoleState& state);
  // The window has a new size: the screen last rendered is drawn again on it, clipped to it.
  std::string resize(int windowRows, int windowColumns);
  // The cursor shown again in the terminal's own shape, where the model left it.
  static std::string finalCursor(const ConsoleState& state);

 private:
  void start(const ConsoleState& state, std::string& out);
  void pushScreenIntoScrollback(std::string& out);
  void scrollLikeTheModel(const ConsoleState& state, std::string& out);
  void drawRows(const std::vector<Cell>& cells, std::string& out);
  void drawCursor(int row, int column, CursorLook look, std::string& out);
  int visibleRows() const;
  int visibleColumns() const;

  int rows_ = 0, columns_ = 0;  // the model's
  int windowRows_, windowColumns_;
  std::vector<Cell> model_;       // the cells last rendered; empty before the first render
  std::vector<Cell> onTerminal_;  // what the window shows of them; blank where it shows none
  long scrollCount_ = 0, clearCount_ = 0;
  int modelCursorRow_ = 1, modelCursorColumn_ = 1;
  int terminalRow_ = 0, terminalColumn_ = 0;  // 0: where the terminal's cursor stands is unknown
  CursorLook look_ = CursorLook::Hidden;
  bool lookShown_ = false;
};

}  // namespace terminal
