#pragma once
// Reading text files on channels 1 to 255: lines, items and Ctrl-Z.

#include <string>
#include <string_view>

#include "platform/call_site.h"
#include "platform/run_context_fwd.h"
#include "platform/text.h"

namespace platform {

using ChannelNumber = long;

void OpenForReading(RunContext& context, std::string_view name, ChannelNumber channel,
                    CallSite where = {});
bool AtEndOfFile(RunContext& context, ChannelNumber channel, CallSite where = {});
Text ReadTextLine(RunContext& context, ChannelNumber channel, CallSite where = {});
Text ReadTextItem(RunContext& context, ChannelNumber channel, CallSite where = {});
// Reads lines by ReadTextLine's rules, failures included, up to and with the first that begins
// with `prefix`: true; false when the data ends first. Keeps none of them. A failure of the
// test for the data's end names `endTest`, one of a line's reading `lineRead`.
bool SkipToLineBeginningWith(RunContext& context, std::string_view prefix, ChannelNumber channel,
                             CallSite endTest = {}, CallSite lineRead = {});
void CloseFile(RunContext& context, ChannelNumber channel, CallSite where = {});

// Every ending closes what is still open; errors are no longer reported then.
void CloseAllFiles(RunContext& context);

}  // namespace platform
