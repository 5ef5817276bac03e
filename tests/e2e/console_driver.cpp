// A small program of the tests: prints, reads a line and, when asked, fails, reads again or
// runs a command before it reads.

#include "platform/command.h"
#include "platform/console.h"
#include "platform/ending.h"
#include "platform/startup.h"

using namespace platform;

namespace {

void DriverLogic(RunContext& context, const Text& mode) {
  ClearScreen(context);
  PrintLine(context, "Vorlane console driver");
  PrintText(context, "glyphs: ");
  PrintLine(context, "\x01\x03\xb0\xdb\xe1\x7f");
  if (mode == "command") RunCommand(context, "copy a b");
  Text typed = ReadKeyboardLine(context, "name? ");
  PrintText(context, "typed [");
  PrintText(context, typed);
  PrintLine(context, "]");
  if (mode == "fail") RaiseFailure(context, kFileNotFound);
  if (mode == "again") ReadKeyboardLine(context, "again? ");
  EndProgram(context);
}

}  // namespace

int main(int argc, char** argv) {
  return RunProgram(argc, argv, "VORLSET ", DriverLogic);
}
