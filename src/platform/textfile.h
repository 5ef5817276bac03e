#pragma once
// Reading text files on channels 1 to 255: lines, items and Ctrl-Z.

#include <string_view>

#include "platform/call_site.h"
#include "platform/text.h"

using ChannelNumber = long;

void OpenForReading(std::string_view name, ChannelNumber channel, CallSite where = {});
bool AtEndOfFile(ChannelNumber channel, CallSite where = {});
Text ReadTextLine(ChannelNumber channel, CallSite where = {});
Text ReadTextItem(ChannelNumber channel, CallSite where = {});
void CloseFile(ChannelNumber channel, CallSite where = {});

// Every ending closes what is still open; errors are no longer reported then.
void CloseAllFiles();

// How many read requests the open channels have made of the system (for measuring).
long ReadRequestCount();
