#pragma once
// Holds each copy of a vorlcmd at its known point (its temporary whole, the destination not yet
// replaced) through VORLANE_TEST_PAUSE, so that a test kills or signals a copy there instead of
// racing it.

#include <sys/types.h>

#include <optional>
#include <string>

class CopyPause {
 public:
  CopyPause();
  ~CopyPause();
  CopyPause(const CopyPause&) = delete;
  CopyPause& operator=(const CopyPause&) = delete;

  // The environment entry that makes the copies of a run wait here.
  std::string environmentEntry() const;

  struct Held {
    pid_t copier;             // the vorlcmd that waits
    std::string destination;  // the file it is about to replace, as vorlcmd names it
  };
  // The next copy that waits; nothing when the process `run` (not reaped) ends first.
  std::optional<Held> next(pid_t run);
  // Lets the copy that waits go on; returns at once when it was killed.
  void release();

 private:
  std::string folder_;
  int copying_ = -1;
  std::string pending_;
  pid_t held_ = -1;
};
