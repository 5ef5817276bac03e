#pragma once

#include <string>

namespace dos {

// The folder of the intent records of images that have more than one hard link: under the
// state folder the history uses (VORLANE_HISTORY unless "off", else $XDG_STATE_HOME/vorlane,
// else ~/.local/state/vorlane), as "intent". "" when none of them names a folder.
std::string IntentFolder();
// Makes it (and the state folder) when missing, only for this user; false when it can't.
bool MakeIntentFolder();

}  // namespace dos
