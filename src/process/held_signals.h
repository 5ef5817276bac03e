#pragma once
// The signals that would end the program (SIGINT, SIGTERM, SIGHUP, SIGQUIT) held off while it
// changes files, so that it can leave no half-made file behind; SIGPIPE and SIGXFSZ never end
// it.

#include <signal.h>

namespace process {

// Holds the ending signals for as long as it lives (and from then on ignores SIGPIPE and
// SIGXFSZ, which a failed write reports anyway), then puts the signal mask back as it found it:
// a held signal that came meanwhile, unless taken, ends the program then, as it would have.
class EndingSignalsHeld {
 public:
  EndingSignalsHeld();
  ~EndingSignalsHeld();
  EndingSignalsHeld(const EndingSignalsHeld&) = delete;
  EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;
  // A held signal has come.
  static bool pending();
  // The signals it holds.
  static sigset_t held();
  // The held signal that came, taken so that it no longer ends the program, or 0.
  int take() const;
  // The run ends on a signal it took: the ending signals stay held to its end, so that one
  // coming meanwhile cannot take the first one's place.
  void holdToTheEnd() { toTheEnd_ = true; }

 private:
  sigset_t saved_;  // the mask as it was
  bool toTheEnd_ = false;
};

}  // namespace process
