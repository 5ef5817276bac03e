#pragma once
// Keeping other runs, and other programs, off the drives whose files a run replaces.

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "platform/call_site.h"
#include "platform/ending.h"
#include "platform/run_context_fwd.h"

namespace platform {

// Holds, until the run ends, the drive of each DOS name given (a name without a drive letter
// is on the current drive), taken in letter order so that two runs never wait for each other;
// letters that name one folder or one image file are held once. A drive that another run
// holds, or whose image a copy of another run is writing, is waited for up to five seconds;
// then the run is to end before any command with status 4, a host line naming the drive. An
// image that another process has open for writing ends it at once with 4; one that another
// program keeps locked with failure 70 (a sharing conflict), and a hold that the host refuses
// for another reason with 75, both at `where`. No ending: every drive is held. A drive that
// does not exist is left to the commands, which report it.
[[nodiscard]] DecidedEnding HoldDrivesOf(RunContext& context,
                                         std::initializer_list<std::string_view> dosNames,
                                         CallSite where = {});
[[nodiscard]] DecidedEnding HoldDrivesOf(RunContext& context,
                                         const std::vector<std::string>& dosNames,
                                         CallSite where = {});

// Whether anyone has each disk image that a drive names open, looked at before the drive
// table opens them: while this run has none of them open itself, the kernel can tell that
// nobody has one in a few calls (process::OpenNowhere), and such an image is looked at no
// further. The others are looked at by WarnOfImagesInUse.
void LookAtImagesBeforeTheyOpen(RunContext& context);

// A host line for each image drive that another process has open for writing. A run that
// only reads goes on; one that writes is refused when it takes its holds.
void WarnOfImagesInUse(RunContext& context);

// The host stamps (dos::HostStampOf) of the images this run looked at and found no other
// program writing, each as it was right before the look; separated by blanks. Our own copies
// trust the look while an image is so.
std::string ImagesLookedAt(const RunContext& context);

}  // namespace platform
