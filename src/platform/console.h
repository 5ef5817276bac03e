#pragma once
// The console: the screen (a model shown on the terminal) and keyboard line entry.

#include <string_view>

#include "platform/call_site.h"
#include "platform/run_context_fwd.h"
#include "platform/text.h"

namespace platform {

void ClearScreen(RunContext& context);
void PrintLine(RunContext& context, std::string_view text);
void PrintText(RunContext& context, std::string_view text);
void PlaceCursor(RunContext& context, long row, long column, CallSite where = {});
Text ReadKeyboardLine(RunContext& context, std::string_view prompt, CallSite where = {});
// Lends the screen to a command, and takes it back after it. The keyboard stays the
// program's meanwhile: keys typed wait for its next read.
void ReleaseConsole(RunContext& context);
void ReclaimConsole(RunContext& context);

}  // namespace platform
