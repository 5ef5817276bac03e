#pragma once
// The hold that keeps other runs off an image for the rest of this run: a lock (flock) on a
// descriptor of its own, apart from the fcntl locks that emulators and our copies take while
// they write. Taken once, it lasts until the process ends.

#include "dos/drive.h"
#include "dos/image_file.h"

namespace dos {

class ImageHold {
 public:
  ImageHold() = default;
  ~ImageHold();
  ImageHold(const ImageHold&) = delete;
  ImageHold& operator=(const ImageHold&) = delete;

  // Held already, or taken now on the very file `image` is.
  Hold take(const ImageFile& image);
  bool held() const { return handle_ >= 0; }

 private:
  int handle_ = -1;
};

}  // namespace dos
