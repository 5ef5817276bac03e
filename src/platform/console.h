#pragma once
// The console: the screen (a model shown on the terminal) and keyboard line entry.

#include <string_view>

#include "platform/call_site.h"
#include "platform/text.h"

namespace platform {

void ClearScreen();
void PrintLine(std::string_view text);
void PrintText(std::string_view text);
void PlaceCursor(long row, long column, CallSite where = {});
Text ReadKeyboardLine(std::string_view prompt, CallSite where = {});
// Lends the screen to a command, and takes it back after it. The keyboard stays the
// program's meanwhile: keys typed wait for its next read.
void ReleaseConsole();
void ReclaimConsole();

}  // namespace platform
