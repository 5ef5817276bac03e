/*
 * Sends bytes to a host handle by calling write() until none are left, since one call may take
 * only some.
 */
#include "dos/write_all.h"

#include <unistd.h>

#include <cerrno>

bool WriteAll(int handle, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = write(handle, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}
