#include "process/held_signals.h"

#include <signal.h>
#include <sys/resource.h>

#include <initializer_list>

namespace process {

namespace {

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

}  // namespace

sigset_t EndingSignalsHeld::held() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal : kEndingSignals) sigaddset(&set, signal);
  return set;
}

EndingSignalsHeld::EndingSignalsHeld() {
  // Once a process: nothing here puts them back (a child gets its own defaults).
  static bool ignored = false;
  if (!ignored) {
    signal(SIGPIPE, SIG_IGN);  // a closed output is no reason to leave a copy half done
    signal(SIGXFSZ, SIG_IGN);  // a file-size limit is a full disk: the write fails and says so
    ignored = true;
  }
  sigset_t set = held();
  sigprocmask(SIG_BLOCK, &set, &saved_);
}

EndingSignalsHeld::~EndingSignalsHeld() {
  if (toTheEnd_) return;
  // A SIGQUIT ends the program as any other signal does, without a core file in a drive folder.
  if (pending()) {
    struct rlimit none {};
    setrlimit(RLIMIT_CORE, &none);
  }
  sigprocmask(SIG_SETMASK, &saved_, nullptr);
}

bool EndingSignalsHeld::pending() {
  sigset_t pending;
  if (sigpending(&pending) != 0) return false;
  for (int signal : kEndingSignals)
    if (sigismember(&pending, signal) == 1) return true;
  return false;
}

int EndingSignalsHeld::take() const {
  sigset_t set = held();
  timespec now{};
  int signal = sigtimedwait(&set, nullptr, &now);
  return signal > 0 ? signal : 0;
}

}  // namespace process
