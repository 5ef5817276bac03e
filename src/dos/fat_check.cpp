/*
 * Follows the cluster chains of a volume's folders and files and marks each cluster in one table,
 * so that a second claim on a cluster shows up as a loop or as sharing. Folders wait on a stack,
 * and the first damage found ends the walk. VolumeOwners runs the walk when the volume holds no
 * result and notes damage on the volume, after which CheckedNoteFor gives no note for it.
 * FatCopiesDisagree is a separate pass over the raw table bytes and uses nothing from the walk.
 */
#include "dos/fat_check.h"

#include <algorithm>
#include <cstring>
#include <type_traits>
#include <utility>
#include <vector>

#include "dos/fat_directory.h"

namespace dos {

namespace {

// Borrows the volume and the table, so both must outlive it. The outcome is left in the table's
// `damage`, or in found() when a cluster is looked for.
class Walk {
 public:
  // With `lookFor`, the walk only finds the first file or folder that owns that cluster.
  Walk(FatVolume& volume, ClusterOwners& owners, std::uint32_t lookFor = 0)
      : volume_(volume), owners_(owners), lookFor_(lookFor) {}

  void run() {
    const FatGeometry& g = volume_.geometry();
    // Cluster numbers start at 2, so with two extra places the number itself is the index.
    owners_.owned.assign(std::size_t{g.clusterCount} + 2, false);
    std::vector<std::pair<FatFolder, std::string>> folders = {{RootFolder(volume_), ""}};
    if (g.rootCluster != 0 && !mark(g.rootCluster, MostFolderClusters(), false, "\\")) return;
    while (!folders.empty() && owners_.damage.empty() && found_.empty()) {
      // Taken off the stack before the listing, because the callback pushes subfolders onto the
      // same vector.
      FatFolder folder = folders.back().first;
      std::string path = std::move(folders.back().second);
      folders.pop_back();
      // Names are made only for folders and for damage: a volume may hold many thousands.
      FileResult listed = ListShortEntries(volume_, folder, [&](const FatEntry& entry) {
        auto name = [&] { return path + "\\" + ShortNameText(entry.raw); };
        std::uint32_t first = entry.firstCluster();
        // Only FAT32 keeps the upper half of a cluster number in bytes 20 and 21; elsewhere those
        // bytes must not count.
        if (g.kind != FatKind::Fat32) first &= 0xFFFF;
        if (entry.isFolder()) {
          std::string named = name();
          // Marked before it is pushed: a folder that leads back to one already walked fails here,
          // so the walk ends.
          if (!mark(first, MostFolderClusters(), false, named)) return false;
          folders.push_back({FatFolder{first}, std::move(named)});
          return true;
        }
        // Rounded up: 5000 bytes in clusters of 2048 give 7047 / 2048 = 3. The sum is made in 64
        // bits, as a size near 4 GB would overflow 32.
        std::uint64_t clusters =
            (std::uint64_t{entry.size()} + g.clusterBytes - 1) / g.clusterBytes;
        // An empty file may have no chain. If it has a first cluster all the same, mark() gets a
        // length of 0 and refuses the chain at its first cluster.
        return (clusters == 0 && first == 0) || mark(first, clusters, true, name);
      });
      // A listing that the callback stopped returns no error, so a code here means that the folder
      // itself couldn't be read through.
      if (listed.code != FileError::None && owners_.damage.empty())
        owners_.damage = (path.empty() ? std::string("\\") : path) + ": " + listed.problem;
    }
  }

  const std::string& found() const { return found_; }

 private:
  std::uint64_t MostFolderClusters() const {
    std::uint32_t bytes = volume_.geometry().clusterBytes;
    // 65536 entries of 32 bytes are 2 MB: 512 clusters of 4096 bytes.
    return (std::uint64_t{kMostFolderEntries} * 32 + bytes - 1) / bytes;
  }

  bool fail(std::string why) {
    if (owners_.damage.empty()) owners_.damage = std::move(why);
    return false;
  }

  // Marks the chain from `first`: `clusters` long exactly (a file) or at most (a folder).
  // `named` is the path, or what makes it when damage is to be named.
  template <typename Named>
  bool mark(std::uint32_t first, std::uint64_t clusters, bool exact, const Named& named) {
    auto pathOf = [&]() -> std::string {
      if constexpr (std::is_invocable_v<const Named&>)
        return named();
      else
        return named;
    };
    std::vector<std::uint32_t>& mine = mine_;  // kept between chains: no allocation for each
    mine.clear();
    for (std::uint32_t cluster = first;;) {
      // Tested before the table is indexed with it. A next entry of 0 also ends up here, one turn
      // later.
      if (!volume_.isCluster(cluster))
        return fail(pathOf() + (cluster == 0 ? "'s chain runs into a free cluster"
                                             : "'s chain points outside the disk"));
      // Must come before the ownership test. This walk takes the same order as the one that met
      // the sharing, so it reaches the earlier owner first.
      if (lookFor_ != 0 && cluster == lookFor_) {
        found_ = pathOf();
        return false;
      }
      if (owners_.owned[cluster]) {
        // Owned already: by this very chain it is a loop, by an earlier one it is sharing.
        if (std::find(mine.begin(), mine.end(), cluster) != mine.end())
          return fail(pathOf() + "'s chain loops");
        // A walk that looks for an owner never starts another, so the nesting stops at one level.
        if (lookFor_ != 0) return fail(pathOf() + " shares clusters");
        ClusterOwners other;
        Walk owner(volume_, other, cluster);
        owner.run();
        return fail(pathOf() + " shares clusters with " +
                    (owner.found().empty() ? std::string("another file") : owner.found()));
      }
      // One cluster too many: a file of 3 clusters fails at its fourth, before that is marked.
      if (mine.size() >= clusters)
        return fail(pathOf() + (exact ? "'s chain is longer than its file" : "'s chain loops"));
      owners_.owned[cluster] = true;
      mine.push_back(cluster);
      std::optional<std::uint32_t> next = volume_.entry(cluster);
      if (!next) return fail("its FAT can't be read");
      if (*next == FatVolume::kEnd) break;
      cluster = *next;
    }
    // Only a file's length is known beforehand; a folder's chain may end anywhere below its limit.
    if (exact && mine.size() != clusters)
      return fail(pathOf() + "'s chain is shorter than its file");
    return true;
  }

  FatVolume& volume_;
  ClusterOwners& owners_;
  std::uint32_t lookFor_;
  std::string found_;
  std::vector<std::uint32_t> mine_;
};

}  // namespace

namespace {
long walks = 0;  // for the tests only (VolumeWalkCount)

// The clusters whose FAT entries differ where byte `at` of the table differs by the bits of
// `differ`: a FAT12 byte may hold half of one entry and half of the next.
std::vector<std::uint32_t> ClustersAtByte(const FatGeometry& g, std::uint64_t at, unsigned differ) {
  if (g.kind != FatKind::Fat12)
    return {static_cast<std::uint32_t>(at / (g.kind == FatKind::Fat16 ? 2 : 4))};
  // Byte 4 gives even = 2 and remainder 1: its low half belongs to entry 2, its high half to entry
  // 3. Byte 5 belongs to entry 3 alone.
  auto even = static_cast<std::uint32_t>(at / 3 * 2);  // entries 2k and 2k+1 fill bytes 3k..3k+2
  switch (at % 3) {
    case 0:
      return {even};
    case 1: {
      std::vector<std::uint32_t> clusters;
      if (differ & 0x0F) clusters.push_back(even);
      if (differ & 0xF0) clusters.push_back(even + 1);
      return clusters;
    }
    default:
      return {even + 1};
  }
}
}  // namespace

std::string FatCopiesDisagree(FatVolume& volume, const std::vector<std::uint32_t>* ours) {
  const FatGeometry& g = volume.geometry();
  constexpr std::uint64_t kBlock = 64 * 1024;
  std::vector<unsigned char> first(kBlock), other(kBlock);
  std::vector<std::uint64_t> resync;
  for (std::uint64_t start = 0; start < g.fatBytes; start += kBlock) {
    auto size = static_cast<std::size_t>(std::min(kBlock, g.fatBytes - start));
    if (!volume.image().read(g.fatOffset + start, first.data(), size))
      return "its FAT can't be read";
    for (std::uint32_t copy = 1; copy < g.fatCount; ++copy) {
      if (!volume.image().read(g.fatOffset + copy * g.fatBytes + start, other.data(), size))
        return "its FAT copy " + std::to_string(copy + 1) + " can't be read";
      if (std::memcmp(first.data(), other.data(), size) == 0) continue;  // as nearly always
      for (std::size_t i = 0; i < size; ++i) {
        if (first[i] == other[i]) continue;
        std::uint64_t at = start + i;
        // Without `ours` every difference is damage; with it, each entry that differs at this byte
        // must be one of ours.
        bool mine = ours != nullptr;
        for (std::uint32_t cluster : ClustersAtByte(g, at, first[i] ^ other[i]))
          mine = mine && volume.isCluster(cluster) &&
                 std::find(ours->begin(), ours->end(), cluster) != ours->end();
        if (!mine)
          return "its FAT copies differ: copy " + std::to_string(copy + 1) + " at byte " +
                 std::to_string(at) + " of the table";
        // Counted from the start of the table: byte 1000 lies in sector 1 of 512 bytes. Offsets
        // rise within a copy, so comparing with the last one drops its repeats.
        if (resync.empty() || resync.back() != at / g.bytesPerSector)
          resync.push_back(at / g.bytesPerSector);
      }
    }
  }
  // Reached only when no foreign difference was found in any copy, so a damaged table gets no
  // sector rewritten.
  for (std::uint64_t sector : resync)
    if (!volume.rewriteSector(sector)) return "its FAT can't be read";
  return "";
}

long VolumeWalkCount() {
  return walks;
}

// The result refers into the volume's own optional, so it holds only as long as the volume keeps
// those owners.
const ClusterOwners& VolumeOwners(FatVolume& volume) {
  std::optional<ClusterOwners>& owners = volume.owners();
  if (!owners) {
    ++walks;
    owners.emplace();
    Walk(volume, *owners).run();
    if (!owners->damage.empty()) volume.noteDamage(DamageProblem(owners->damage));
  }
  return *owners;
}

namespace {
// A run's name as the note keeps it: a plain one, else none.
bool PlainRunName(const std::string& run) {
  // A space is refused, as it parts the run from the stamp in the note.
  return !run.empty() && run.size() <= 64 && std::all_of(run.begin(), run.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' ||
           c == '.';
  });
}
}  // namespace

std::string CheckedNoteFor(const FatVolume& volume, const std::string& run) {
  if (!PlainRunName(run) || !volume.damage().empty()) return "";
  std::string stamp = volume.image().stamp();
  // What another program wrote while we held the lock was never checked.
  if (stamp.empty() || !volume.image().onlyOurWritesSinceLock()) return "";
  return run + " " + stamp;
}

bool CheckedInThisRun(const FatVolume& volume, const std::string& run, const std::string& note) {
  // The note is made anew and compared whole, so later damage or another stamp makes it fail. An
  // empty note is refused first, or it would match the "" given for an unusable run.
  return !note.empty() && note == CheckedNoteFor(volume, run);
}

std::string DamageProblem(const std::string& damage) {
  return "is damaged (" + damage +
         "): nothing is written to it in this run; check it with fsck.fat";
}

}  // namespace dos
