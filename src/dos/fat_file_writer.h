#pragma once
// Writing a file into a FAT file system whole or not at all: the new content into free
// clusters, then the directory entry in one sector write, then the old clusters freed, with an
// intent record beside the image for the steps in between.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "dos/fat_directory.h"
#include "dos/file_replace.h"

namespace dos {

// Gives the next bytes of the content: how many (0 at the end), or -1 when it can't.
using BlockSource = std::function<long(unsigned char* buffer, std::size_t size)>;

struct WriteTarget {
  FatFolder folder;
  std::optional<FatEntry> existing;  // the file replaced; none: a new file named `name`
  std::string name;
};

ReplaceOutcome WriteFile(FatVolume& volume, const std::string& recordPath,
                         const WriteTarget& target, const BlockSource& content, bool verify,
                         std::string& problem);

// Finishes or undoes a change that a kill cut short, as the intent record at `recordPath`
// tells. True when there was none or it is settled; false with `problem` otherwise.
bool SettleInterruptedChange(FatVolume& volume, const std::string& recordPath,
                             std::string& problem);

}  // namespace dos
