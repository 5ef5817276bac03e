// Keyboard bytes through the key decoder into line entry on a small screen.

#include <cstddef>
#include <cstdint>

#include "fuzz_console_host.h"
#include "platform/console_backend.h"
#include "platform/ending.h"
#include "platform/run_context.h"

using namespace platform;
using namespace terminal;
using namespace process;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  // The first two bytes choose where the entry starts.
  FuzzConsoleHost host(std::string(reinterpret_cast<const char*>(data + 2), size - 2));
  ConsoleState state = MakeConsoleState(6, 20);
  state.cursorRow = 1 + data[0] % 6;
  state.cursorColumn = 1 + data[1] % 21;
  RunContext context;
  StartConsole(context, host, state);
  try {
    for (;;) ReadKeyboardLine(context, "> ");
  } catch (const ProgramExit&) {
  }
  return 0;
}
