#pragma once
// What a process read of a volume's folders, kept to find entries by name: a look-up in a
// folder of thousands of entries then costs what one in a folder of ten does.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dos/fat_directory.h"

namespace dos {

using ShortName = std::array<unsigned char, 11>;

class FatFolderIndex {
 public:
  // Whether what is kept still holds: `stamp` (the image's, or "" when nothing may be trusted
  // across calls) is the one it was kept at. Otherwise each folder kept is read again before
  // it is used, from now on kept at `stamp`; with "" everything kept is let go of.
  bool keptAt(const std::string& stamp);
  // Another process may have changed the image: each folder is read again before it is used.
  void forget();

  // The entry as FindEntry finds it. A folder where a name was not found is read whole into
  // the index; until the image changes (its stamp, or a write of ours) it is looked up there,
  // then by FindEntry until a name is missed again. A damaged folder is never kept.
  std::optional<FatEntry> find(FatVolume& volume, FatFolder folder, std::string_view component,
                               std::string& problem);
  // The folders read whole by this process so far, for the tests that guard what is kept.
  static long FoldersRead();

 private:
  struct Folder {
    std::vector<RawEntry> slots;
    std::vector<std::uint64_t> locations;
    std::vector<ShortName> names;       // upper case, as a look-up compares them
    std::vector<std::uint32_t> byName;  // open addressing: a named slot's index + 1, 0 empty
    std::uint64_t writes = 0;           // the image's writes when it was read
    bool stale = false;                 // the image changed since
  };
  bool reread(FatVolume& volume, FatFolder folder, Folder& folderKept);

  std::string stamp_;
  std::map<std::uint32_t, Folder> folders_;  // by first cluster
};

}  // namespace dos
