// A small program of the tests: prints, reads a line and, when asked, fails, reads again or
// runs a command before it reads.

#include "platform/command.h"
#include "platform/console.h"
#include "platform/ending.h"
#include "platform/startup.h"

using namespace platform;

namespace {

void DriverLogic(const Text& mode) {
  ClearScreen();
  PrintLine("Vorlane console driver");
  PrintText("glyphs: ");
  PrintLine("\x01\x03\xb0\xdb\xe1\x7f");
  if (mode == "command") RunCommand("copy a b");
  Text typed = ReadKeyboardLine("name? ");
  PrintText("typed [");
  PrintText(typed);
  PrintLine("]");
  if (mode == "fail") RaiseFailure(kFileNotFound);
  if (mode == "again") ReadKeyboardLine("again? ");
  EndProgram();
}

}  // namespace

int main(int argc, char** argv) {
  return RunProgram(argc, argv, "VORLSET ", DriverLogic);
}
