/*
 * Supplies the host steps around a safe write: a fresh temporary name, a folder flush for after
 * the rename, error text, and a scoped change to signal handling.
 */
#include "history/host_files.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "dos/host_handle.h"

namespace history {

std::string TemporaryName() {
  unsigned long long random = 0;
  // Without GRND_NONBLOCK this could wait early in boot for the kernel's random pool; a failed or
  // short read falls back to the clock.
  if (getrandom(&random, sizeof random, GRND_NONBLOCK) != sizeof random)
    random = static_cast<unsigned long long>(
        std::chrono::steady_clock::now().time_since_epoch().count());
  // The longest name fits: 5 for the prefix, at most 11 for the pid, a dash and 16 hex digits make
  // 33, plus the terminator.
  char name[64];
  std::snprintf(name, sizeof name, "%.*s%d-%016llx", static_cast<int>(kTemporaryPrefix.size()),
                kTemporaryPrefix.data(), static_cast<int>(getpid()), random);
  return name;
}

std::string Why(int error) {
  return std::strerror(error);
}

bool FlushFolder(const std::string& folder, std::string& problem) {
  dos::Handle handle(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // Flushing a file does not make its directory entry durable; a rename survives a crash only once
  // the folder itself is flushed.
  if (!handle || fsync(handle.get()) != 0) {
    problem = folder + ": " + Why(errno);
    return false;
  }
  return true;
}

FileSizeSignalIgnored::FileSizeSignalIgnored() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  // The disposition belongs to the whole process, so nested guards must end in reverse order to
  // restore the right one.
  sigaction(SIGXFSZ, &ignore, &saved_);
}

FileSizeSignalIgnored::~FileSizeSignalIgnored() {
  sigaction(SIGXFSZ, &saved_, nullptr);
}

}  // namespace history
