#pragma once
// The signals that would end vorlcmd (SIGINT, SIGTERM, SIGHUP, SIGQUIT) held off while it
// changes files, so that it can leave no half-made file behind; SIGPIPE and SIGXFSZ never end
// it.

namespace process {

void HoldEndingSignals();
// A held signal has come.
bool EndingSignalPending();
// Lets a held signal take its effect now: the program ends as that signal ends it.
void ReleaseEndingSignals();

}  // namespace process
