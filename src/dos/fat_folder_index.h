#pragma once
// What a process read of a volume's folders, kept to find entries by name: a look-up in a
// folder of thousands of entries then costs what one in a folder of ten does, and no folder is
// read twice while the image stays as it was.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dos/fat_directory.h"

namespace dos {

// The 11 bytes of an 8.3 name as a look-up compares them, without regard to case.
struct NameKey {
  std::uint64_t base = 0, extension = 0;
  static NameKey Of(const unsigned char* name);
  std::size_t hash() const;
  bool operator==(const NameKey&) const = default;
};

class FatFolderIndex {
 public:
  // Whether what is kept still holds: `stamp` (the image's, or "" when nothing may be trusted
  // across calls) is the one it was kept at. Otherwise what is kept is read again before it is
  // used, and kept from now on at `stamp`.
  bool keptAt(const std::string& stamp);
  // Another process may have changed the image.
  void forget() { keptAt(""); }
  // A change of ours took the image from stamp `from` to `to`, writing one folder slot
  // (`raw` at `location`) and nothing else of any folder: what was kept at `from` now holds at
  // `to` with that slot. A folder the slot would make longer is read again instead.
  // Without `raw`, the change wrote no folder at all.
  void changed(FatVolume& volume, const std::string& from, const std::string& to,
               std::uint64_t location = 0, const RawEntry* raw = nullptr);

  // The entry as FindEntry finds it. A folder is read as far as look-ups need, each slot once:
  // a name is looked for among the slots read already, then in those that follow; after a
  // write to the image (ours or another's) those slots are read again, and only the ones that
  // changed are named afresh. A damaged folder is not kept.
  FoundEntry find(FatVolume& volume, FatFolder folder, std::string_view component);
  // The slots read by this process so far, for the tests that guard what is kept.
  static long SlotsRead();

 private:
  struct Folder {
    std::vector<RawEntry> slots;  // the folder's first ones, in order
    std::vector<std::uint64_t> locations;
    std::vector<NameKey> names;         // of each slot, as a look-up compares them
    std::vector<std::uint32_t> byName;  // open addressing: a named slot's index + 1, 0 empty
    // Whether byName is kept: only for a folder looked up more than a few times, as a copy
    // looks up one name two or three times and a table of thousands costs more than that.
    bool hashed = false;
    unsigned lookUps = 0;
    bool ended = false;        // the slots go up to the end marker
    bool stale = false;        // the image may have changed since they were read
    std::string readAt;        // the image's stamp then ("" when not known)
    std::uint64_t writes = 0;  // the image's writes when they were read
    std::optional<std::size_t> slotOf(const NameKey& name) const;
    void name(std::size_t first);  // the named slots from `first` on, by name
    void reset(std::uint64_t writesNow);
    // The kept slots as the folder has them now, and whether an end marker still follows
    // them; false when they can't be read or the folder no longer lies where they were read.
    bool readAgain(FatVolume& volume);
    // Where the slot after the last one kept lies: none when the folder ends with it (a new
    // slot there grows it); nothing when the FAT can't tell.
    std::optional<std::optional<std::uint64_t>> after(FatVolume& volume) const;
    std::vector<RawEntry> scratch_;  // what readAgain reads, kept for its next time
  };

  static constexpr unsigned kLookUpsBeforeTable = 4;
  std::string stamp_;
  std::map<std::uint32_t, Folder> folders_;  // by first cluster
};

}  // namespace dos
