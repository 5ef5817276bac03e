#pragma once
// Reading text files on channels 1 to 255: lines, items and Ctrl-Z.

#include <source_location>
#include <string_view>

#include "platform/text.h"

using ChannelNumber = long;

void OpenForReading(std::string_view name, ChannelNumber channel,
                    std::source_location where = std::source_location::current());
bool AtEndOfFile(ChannelNumber channel,
                 std::source_location where = std::source_location::current());
Text ReadTextLine(ChannelNumber channel,
                  std::source_location where = std::source_location::current());
Text ReadTextItem(ChannelNumber channel,
                  std::source_location where = std::source_location::current());
void CloseFile(ChannelNumber channel, std::source_location where = std::source_location::current());

// Every ending closes what is still open; errors are no longer reported then.
void CloseAllFiles();

// How many read requests the open channels have made of the system (for measuring).
long ReadRequestCount();
