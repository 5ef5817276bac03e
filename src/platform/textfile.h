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

// True when the drive says that `name` is no file at all: its drive, a folder on its way or the
// file itself is not there. A file, a folder, a device, or a name the drive could not look up
// is not missing.
bool FileIsMissing(RunContext& context, std::string_view name);

// True when the file, up to its first Ctrl-Z, has a line feed without a carriage return
// before it; false also when it can't be read.
bool FileHasBareLineFeed(RunContext& context, std::string_view name);
// The current drive and directory as the user finds it on the host: the working directory,
// or with VORLANE_CURRENT the DOS directory and the folder or image of its drive.
std::string CurrentFolderOnTheHost(RunContext& context);

// Every ending closes what is still open; errors are no longer reported then.
void CloseAllFiles(RunContext& context);

}  // namespace platform
