/*
 * Feeds the renderer's output to a libvterm terminal and reads back the glyphs and the cursor, so
 * the first test doesn't depend on the exact bytes sent. The second test looks at the bytes
 * themselves, because a renderer sends just what differs from its previous call. The last one
 * checks the glyph table on its own.
 */
#include "platform/terminal_output.h"

#include <gtest/gtest.h>
#include <vterm.h>

#include "dos/cp437.h"

namespace {

// A terminal emulator that is fed what the renderer sends.
class Emulator {
 public:
  Emulator() : vt_(vterm_new(25, 80)) {
    // The glyphs arrive as UTF-8, so this must be on before the first bytes are fed.
    vterm_set_utf8(vt_, 1);
    vterm_screen_reset(vterm_obtain_screen(vt_), 1);
  }
  ~Emulator() { vterm_free(vt_); }
  void feed(const std::string& bytes) { vterm_input_write(vt_, bytes.data(), bytes.size()); }
  char32_t glyph(int row, int column) const {
    VTermScreenCell cell{};
    // libvterm counts rows and columns from 0, the console from 1.
    vterm_screen_get_cell(vterm_obtain_screen(vt_), VTermPos{row - 1, column - 1}, &cell);
    return cell.chars[0];
  }
  VTermPos cursor() const {
    VTermPos position;
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &position);
    return position;
  }

 private:
  VTerm* vt_;
};

}  // namespace

TEST(TerminalOutput, DrawsGlyphsOfCodePage437AndTheCursor) {
  ConsoleState state = MakeConsoleState(25, 80);
  // Sent as they are, 0x01 and 0x07 would be control characters to a terminal. They must arrive as
  // drawn glyphs.
  for (unsigned char code : {0x01, 0x07, 0x41, 0xB0, 0xDB, 0x7F}) PutGlyph(state, code);
  CellAt(state, 25, 80).code = 'z';
  state.cursorRow = 3;
  state.cursorColumn = 81;  // pending wrap: shown on the last column
  TerminalOutput output;
  Emulator terminal;
  terminal.feed(output.render(state));
  EXPECT_EQ(terminal.glyph(1, 1), U'☺');
  EXPECT_EQ(terminal.glyph(1, 2), U'•');
  EXPECT_EQ(terminal.glyph(1, 3), U'A');
  EXPECT_EQ(terminal.glyph(1, 4), U'░');
  EXPECT_EQ(terminal.glyph(1, 5), U'█');
  EXPECT_EQ(terminal.glyph(1, 6), U'⌂');
  EXPECT_EQ(terminal.glyph(25, 80), U'z');
  EXPECT_EQ(terminal.cursor().row, 2);
  EXPECT_EQ(terminal.cursor().col, 79);
}

TEST(TerminalOutput, SendsOnlyTheRowsThatChanged) {
  ConsoleState state = MakeConsoleState(25, 80);
  TerminalOutput output;
  std::string first = output.render(state);
  EXPECT_EQ(output.render(state), "");
  CellAt(state, 7, 1).code = 'x';
  ++state.bellsPending;
  std::string second = output.render(state);
  EXPECT_NE(second.find("\x1b[7;1H"), std::string::npos);
  EXPECT_EQ(second.find("\x1b[8;1H"), std::string::npos);
  EXPECT_NE(second.find('\a'), std::string::npos);
  // Rendering uses the pending bells up, so the next call doesn't ring again.
  EXPECT_EQ(state.bellsPending, 0);
  state.cursor = CursorLook::Block;
  // With the cursor's look as the sole change, no row is sent, just the shape and the command to
  // show it.
  EXPECT_EQ(output.render(state), "\x1b[2 q\x1b[?25h");
}

TEST(CodePage437, EveryCodeHasItsOwnGlyph) {
  // If two codes shared a glyph, one of them would come back as the other.
  for (unsigned code = 1; code < 256; ++code)
    EXPECT_EQ(dos::CodeOfGlyph(dos::GlyphOf(static_cast<unsigned char>(code))),
              code == 0 ? 0x20 : code)
        << code;
}
