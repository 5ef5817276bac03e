#pragma once
// A change to an image made again and again in a child that is killed just after its first,
// second, third ... write, until a child gets through: every moment a kill can leave behind.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "dos/image_file.h"

inline int writesBeforeTheKill = 0;
inline void KillAtTheChosenWrite() {
  if (--writesBeforeTheKill == 0) raise(SIGKILL);
}

struct KillRound {
  int kill = 0;           // the write after which the child was killed
  bool finished = false;  // it got through: no write was left to kill it at
};

// Each round: `prepare` puts the image back; `change` runs in the child and calls `arm` where
// the counting of writes starts, and says whether it did the change; `check` sees the image.
// True once a round finished within `mostWrites`.
inline bool KilledAfterEachWrite(
    int mostWrites, const std::function<void()>& prepare,
    const std::function<bool(const std::function<void()>& arm)>& change,
    const std::function<void(const KillRound&)>& check) {
  for (int kill = 1; kill < mostWrites; ++kill) {
    prepare();
    pid_t child = fork();
    if (child == 0) {
      auto arm = [kill] {
        writesBeforeTheKill = kill;
        dos::SetAfterImageWrite(KillAtTheChosenWrite);
      };
      _exit(change(arm) ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    KillRound round{kill, WIFEXITED(status)};
    if (round.finished ? WEXITSTATUS(status) != 0 : WTERMSIG(status) != SIGKILL) {
      ADD_FAILURE() << "kill " << kill << ": the change failed, status " << status;
      return false;
    }
    check(round);
    if (round.finished) return true;
  }
  return false;
}
