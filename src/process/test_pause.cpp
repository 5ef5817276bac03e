/*
 * Announces the process on one FIFO, then blocks on another until released, returning quietly when
 * the variable is unset or empty or either FIFO can't be opened.
 */
#include "process/test_pause.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace process {

void PauseForTest(const std::string& what) {
  const char* folder = std::getenv(kTestPauseVariable);
  if (!folder || !*folder) return;  // unset: a copy never waits
  std::string base = folder;
  int copying = -1;
  // Opening a FIFO for writing blocks until another process opens it for reading, so the pause can
  // begin here.
  while ((copying = open((base + "/copying").c_str(), O_WRONLY | O_CLOEXEC)) < 0 &&
         errno == EINTR) {
  }
  if (copying < 0) return;
  std::string line = std::to_string(getpid()) + " " + what + "\n";
  (void)!write(copying, line.data(), line.size());  // one write of less than PIPE_BUF: whole
  close(copying);
  int go = -1;
  while ((go = open((base + "/go").c_str(), O_RDONLY | O_CLOEXEC)) < 0 && errno == EINTR) {
  }
  if (go < 0) return;
  char byte = 0;
  while (read(go, &byte, 1) < 0 && errno == EINTR) {
  }
  close(go);
}

}  // namespace process
