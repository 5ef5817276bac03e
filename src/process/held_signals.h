#pragma once
// The signals that would end vorlcmd (SIGINT, SIGTERM, SIGHUP, SIGQUIT) held off while it
// changes files, so that it can leave no half-made file behind; SIGPIPE and SIGXFSZ never end
// it.

#include <signal.h>

namespace process {

// Holds the ending signals for as long as it lives, then puts the signal mask back as it found
// it: a signal that came meanwhile takes its effect then, unless it was taken.
class EndingSignalsHeld {
 public:
  EndingSignalsHeld();
  ~EndingSignalsHeld();
  EndingSignalsHeld(const EndingSignalsHeld&) = delete;
  EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;
  // The held signal that came, taken so that it no longer ends the program, or 0.
  int take() const;

 private:
  sigset_t saved_;  // the mask as it was
};

void HoldEndingSignals();
// A held signal has come.
bool EndingSignalPending();
// Lets a held signal take its effect now: the program ends as that signal ends it.
void ReleaseEndingSignals();

}  // namespace process
