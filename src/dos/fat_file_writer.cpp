#include "dos/fat_file_writer.h"

#include <algorithm>
#include <ctime>
#include <vector>

#include "dos/intent_record.h"

namespace dos {

namespace {

constexpr unsigned char kArchiveAttribute = 0x20;

void Put16(RawEntry& raw, std::size_t at, unsigned value) {
  raw[at] = static_cast<unsigned char>(value);
  raw[at + 1] = static_cast<unsigned char>(value >> 8);
}

void Put32(RawEntry& raw, std::size_t at, std::uint32_t value) {
  Put16(raw, at, value & 0xFFFF);
  Put16(raw, at + 2, value >> 16);
}

// DOS's time and date words for now, local time.
void StampNow(RawEntry& raw, bool created) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  int year = std::clamp(local.tm_year + 1900, 1980, 2107);
  unsigned date =
      static_cast<unsigned>((year - 1980) << 9 | (local.tm_mon + 1) << 5 | local.tm_mday);
  unsigned time = static_cast<unsigned>(local.tm_hour << 11 | local.tm_min << 5 | local.tm_sec / 2);
  Put16(raw, 22, time);
  Put16(raw, 24, date);
  Put16(raw, 18, date);  // last access
  if (created) {
    raw[13] = 0;
    Put16(raw, 14, time);
    Put16(raw, 16, date);
  }
}

void SetFirstCluster(RawEntry& raw, std::uint32_t cluster, FatKind kind) {
  Put16(raw, 26, cluster & 0xFFFF);
  if (kind == FatKind::Fat32) Put16(raw, 20, cluster >> 16);
}

bool LinkChain(FatVolume& volume, const std::vector<std::uint32_t>& chain) {
  for (std::size_t i = 0; i < chain.size(); ++i)
    if (!volume.setEntry(chain[i], i + 1 < chain.size() ? chain[i + 1] : FatVolume::kEnd))
      return false;
  return true;
}

bool FreeChain(FatVolume& volume, const std::vector<std::uint32_t>& chain) {
  return std::all_of(chain.begin(), chain.end(),
                     [&](std::uint32_t cluster) { return volume.setEntry(cluster, 0); });
}

// Puts the 32 bytes at `location` with one write of the sector that holds them.
bool WriteEntrySector(FatVolume& volume, std::uint64_t location, const RawEntry& raw,
                      bool endMarkerTaken) {
  std::uint32_t bps = volume.geometry().bytesPerSector;
  std::uint64_t sectorStart = location / bps * bps;
  std::vector<unsigned char> sector(bps);
  if (!volume.image().read(sectorStart, sector.data(), sector.size())) return false;
  std::size_t at = location - sectorStart;
  std::copy(raw.begin(), raw.end(), sector.begin() + static_cast<std::ptrdiff_t>(at));
  // Past the old end marker every slot is free; zeroed, the next one becomes the end marker.
  if (endMarkerTaken)
    std::fill(sector.begin() + static_cast<std::ptrdiff_t>(at + 32), sector.end(), 0);
  return volume.image().write(sectorStart, sector.data(), sector.size());
}

}  // namespace

ReplaceOutcome WriteFile(FatVolume& volume, const std::string& recordPath,
                         const WriteTarget& target, const BlockSource& content, bool verify,
                         std::string& problem) {
  const FatGeometry& g = volume.geometry();
  if (target.existing && target.existing->isFolder()) return ReplaceOutcome::CreationError;
  if (target.existing && target.existing->readOnly()) return ReplaceOutcome::AccessDenied;
  if (!volume.image().lockForWriting(problem)) return ReplaceOutcome::AccessDenied;
  bool damaged = false;
  if (LoadIntentRecord(recordPath, damaged) || damaged) {
    problem = "has an interrupted change still to settle (" + recordPath + ")";
    return ReplaceOutcome::CreationError;
  }

  IntentRecord record;
  record.fileSystemOffset = volume.image().offset();
  std::optional<FreeSlot> slot;
  if (target.existing) {
    const FatEntry& old = *target.existing;
    std::uint64_t clusters = (std::uint64_t{old.size()} + g.clusterBytes - 1) / g.clusterBytes;
    std::uint32_t first = old.firstCluster();
    if (g.kind != FatKind::Fat32) first &= 0xFFFF;
    if (clusters > 0 || first != 0) {
      std::optional<std::vector<std::uint32_t>> chain =
          volume.chain(first, clusters, true, problem);
      if (!chain) return ReplaceOutcome::CreationError;
      record.oldChain = std::move(*chain);
    }
    record.entryLocation = old.location;
    record.oldEntry = old.raw;
    record.newEntry = old.raw;
  } else {
    std::optional<std::array<unsigned char, 11>> name = ShortNameOf(target.name);
    if (!name) return ReplaceOutcome::CreationError;
    slot = FindFreeSlot(volume, target.folder, problem);
    if (!slot) return ReplaceOutcome::CreationError;
    if (!slot->found && slot->lastCluster == 0) return ReplaceOutcome::CreationError;
    std::copy(name->begin(), name->end(), record.newEntry.begin());
    record.newEntry[11] = kArchiveAttribute;
    StampNow(record.newEntry, true);
  }

  // The content, into clusters that the FAT still calls free.
  auto fail = [&](ReplaceOutcome outcome) {
    volume.releaseTaken();
    return outcome;
  };
  std::vector<unsigned char> buffer(g.clusterBytes), check(g.clusterBytes);
  std::uint64_t size = 0;
  for (bool ended = false; !ended;) {
    std::size_t filled = 0;
    while (filled < buffer.size()) {
      long got = content(buffer.data() + filled, buffer.size() - filled);
      if (got < 0) return fail(ReplaceOutcome::CreationError);
      if (got == 0) {
        ended = true;
        break;
      }
      filled += static_cast<std::size_t>(got);
    }
    if (filled == 0) break;
    size += filled;
    if (size > 0xFFFFFFFFu) return fail(ReplaceOutcome::NoSpace);
    std::optional<std::uint32_t> cluster = volume.takeFreeCluster();
    if (!cluster) return fail(ReplaceOutcome::NoSpace);
    std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(filled), buffer.end(), 0);
    std::uint64_t at = volume.clusterOffset(*cluster);
    if (!volume.image().write(at, buffer.data(), buffer.size()))
      return fail(ReplaceOutcome::CreationError);
    if (verify && (!volume.image().read(at, check.data(), check.size()) || check != buffer))
      return fail(ReplaceOutcome::VerifyError);
    record.newChain.push_back(*cluster);
  }

  // A full folder grows by a zeroed cluster before the entry goes in.
  bool endMarkerTaken = false;
  if (slot) {
    if (!slot->found) {
      std::optional<std::vector<std::uint32_t>> clusters = volume.chain(
          target.folder.firstCluster, kMostFolderEntries * 32ull / g.clusterBytes, false, problem);
      if (!clusters) return fail(ReplaceOutcome::CreationError);
      std::optional<std::uint32_t> grown = volume.takeFreeCluster();
      if (!grown) return fail(ReplaceOutcome::NoSpace);
      std::fill(buffer.begin(), buffer.end(), 0);
      if (!volume.image().write(volume.clusterOffset(*grown), buffer.data(), buffer.size()))
        return fail(ReplaceOutcome::CreationError);
      record.grownCluster = *grown;
      record.grownAfter = slot->lastCluster;
      slot->location = volume.clusterOffset(*grown);
      slot->raw.fill(0);
    }
    record.entryLocation = slot->location;
    record.oldEntry = slot->raw;
    endMarkerTaken = slot->raw[0] == 0;
  }
  SetFirstCluster(record.newEntry, record.newChain.empty() ? 0 : record.newChain.front(), g.kind);
  Put32(record.newEntry, 28, static_cast<std::uint32_t>(size));
  record.newEntry[11] |= kArchiveAttribute;
  StampNow(record.newEntry, false);
  if (!volume.image().flush()) return fail(ReplaceOutcome::CreationError);

  if (!SaveIntentRecord(recordPath, record)) {
    problem = "can't keep its intent record " + recordPath + " beside the image";
    return fail(ReplaceOutcome::CreationError);
  }
  volume.releaseTaken();
  // From here a kill is settled by the next run; a failure leaves the record for it too.
  if (record.grownCluster != 0 && (!volume.setEntry(record.grownCluster, FatVolume::kEnd) ||
                                   !volume.setEntry(record.grownAfter, record.grownCluster)))
    return ReplaceOutcome::CreationError;
  if (!LinkChain(volume, record.newChain) || !volume.writeTable() || !volume.image().flush())
    return ReplaceOutcome::CreationError;
  if (!WriteEntrySector(volume, record.entryLocation, record.newEntry, endMarkerTaken) ||
      !volume.image().flush())
    return ReplaceOutcome::CreationError;
  std::int64_t freed = static_cast<std::int64_t>(record.oldChain.size()) -
                       static_cast<std::int64_t>(record.newChain.size()) -
                       (record.grownCluster != 0 ? 1 : 0);
  if (!FreeChain(volume, record.oldChain) || !volume.writeTable() ||
      !volume.noteFreeChange(freed) || !volume.image().flush())
    return ReplaceOutcome::CreationError;
  RemoveIntentRecord(recordPath);
  return ReplaceOutcome::Done;
}

bool SettleInterruptedChange(FatVolume& volume, const std::string& recordPath,
                             std::string& problem) {
  bool damaged = false;
  std::optional<IntentRecord> record = LoadIntentRecord(recordPath, damaged);
  if (damaged) {
    problem = "has an unreadable intent record " + recordPath +
              " beside it; check the image with fsck.fat, then remove the record";
    return false;
  }
  if (!record || record->fileSystemOffset != volume.image().offset()) return true;
  if (!volume.image().lockForWriting(problem)) return false;
  RawEntry now{};
  if (!volume.image().read(record->entryLocation, now.data(), now.size())) {
    problem = "has an intent record beside it that doesn't fit the image";
    return false;
  }
  bool committed = now == record->newEntry;
  if (!committed && now != record->oldEntry) {
    // Changed by someone else since: our half-made change is theirs to judge now.
    RemoveIntentRecord(recordPath);
    return true;
  }
  auto all = [&](const std::vector<std::uint32_t>& chain) {
    return std::all_of(chain.begin(), chain.end(),
                       [&](std::uint32_t c) { return volume.isCluster(c); });
  };
  bool grown = record->grownCluster != 0;
  if (!all(record->newChain) || !all(record->oldChain) ||
      (grown &&
       (!volume.isCluster(record->grownCluster) || !volume.isCluster(record->grownAfter)))) {
    problem = "has an intent record beside it that doesn't fit the image";
    return false;
  }
  bool settled = true;
  if (grown)
    settled = volume.setEntry(record->grownCluster, FatVolume::kEnd) &&
              volume.setEntry(record->grownAfter, record->grownCluster);
  settled = settled &&
            (committed ? LinkChain(volume, record->newChain) && FreeChain(volume, record->oldChain)
                       : FreeChain(volume, record->newChain));
  settled = settled && volume.writeTable() && volume.image().flush() && volume.recountFree() &&
            volume.image().flush();
  if (!settled) {
    problem = "could not be brought back in order after an interrupted change";
    return false;
  }
  RemoveIntentRecord(recordPath);
  return true;
}

}  // namespace dos
