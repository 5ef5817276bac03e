/*
 * Blocks the four signals that would end the run, lets the caller ask whether one has come, and
 * unblocks them again. A signal that came while blocked is delivered at the release.
 */
#include "platform/held_signals.h"

#include <signal.h>

#include <initializer_list>

namespace {

sigset_t EndingSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&set, signal);
  return set;
}

}  // namespace

void HoldEndingSignals() {
  signal(SIGPIPE, SIG_IGN);  // a closed output is no reason to leave a copy half done
  sigset_t set = EndingSignals();
  sigprocmask(SIG_BLOCK, &set, nullptr);
}

// Asking does not use the signal up: it stays pending until the release.
bool EndingSignalPending() {
  sigset_t pending;
  if (sigpending(&pending) != 0) return false;
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
    if (sigismember(&pending, signal) == 1) return true;
  return false;
}

void ReleaseEndingSignals() {
  sigset_t set = EndingSignals();
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
}
