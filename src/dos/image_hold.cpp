/*
 * Opens the image's path anew, checks that it is still the file the ImageFile has open, and puts
 * an exclusive, non-blocking flock on that descriptor.
 */
#include "dos/image_hold.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace dos {

ImageHold::~ImageHold() {
  if (handle_ >= 0) ::close(handle_);
}

Hold ImageHold::take(const ImageFile& image) {
  if (held()) return {};
  int handle = ::open(image.path().c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (handle < 0) return {Hold::State::Failed, std::strerror(errno)};
  struct stat info {};
  if (fstat(handle, &info) != 0 || info.st_dev != image.device() || info.st_ino != image.inode()) {
    ::close(handle);
    return {Hold::State::Failed, "the file was replaced since the run began"};
  }
  if (flock(handle, LOCK_EX | LOCK_NB) != 0) {
    // Built before the close, which may change errno.
    Hold hold{errno == EWOULDBLOCK ? Hold::State::HeldByAnotherRun : Hold::State::Failed,
              std::strerror(errno)};
    ::close(handle);
    return hold;
  }
  // From here the destructor closes it, and held() makes later calls succeed at once.
  handle_ = handle;  // open until the process ends, which lets the lock go
  return {};
}

}  // namespace dos
