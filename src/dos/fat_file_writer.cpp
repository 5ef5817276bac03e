#include "dos/fat_file_writer.h"

#include <algorithm>
#include <ctime>
#include <vector>

#include "dos/fat_check.h"

namespace dos {

namespace {

constexpr unsigned char kArchiveAttribute = 0x20;

// Whether the run's own look, or its earlier copy's, holds for the image as the lock found it.
bool CheckedByTheRun(const FatVolume& volume, const DriveOptions& options,
                     const std::string& checked) {
  const std::string& run = options.checkingRun;
  if (CheckedInThisRun(volume, run, checked)) return true;
  if (CheckedNoteFor(volume, run).empty()) return false;  // outside a run, or written by another
  const std::vector<std::string>& stamps = options.runLookedAt;
  return std::find(stamps.begin(), stamps.end(), volume.image().hostStamp()) != stamps.end();
}

// Another program that writes the image now, asked right before a change is made visible (its
// directory entry written): the host line's words, or "". `runChecked`: an earlier copy of the
// run looked (or trusted the one before it) and left the image as it is now, and nothing but
// this process wrote it since its lock. A writer that has written nothing since then has
// nothing of its own there to be overwritten, and the first write it makes shows in the
// image's times: then the processes are looked through again.
std::string OtherWriter(const FatVolume& volume, OtherWriterCheck check, bool runChecked) {
  if (!check || (runChecked && volume.image().onlyOurWritesSinceLock())) return "";
  std::string who = check(volume.image());
  return who.empty() ? ""
                     : "is open for writing in " + who +
                           ", which takes no lock: the copy "
                           "was taken back before it showed; stop it first";
}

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

// Links `chain` and, where the folder grew, its new cluster: that cluster's end mark reaches
// every FAT copy before the folder's last cluster leads to it, as the table's sectors go out
// in their own order; a folder never runs on into a free cluster.
bool LinkNewClusters(FatVolume& volume, const IntentRecord& r,
                     const std::vector<std::uint32_t>& chain) {
  bool grown = r.grownCluster != 0;
  if ((grown && !volume.setEntry(r.grownCluster, FatVolume::kEnd)) || !LinkChain(volume, chain) ||
      !volume.writeTable() || !volume.image().flush())
    return false;
  return !grown || (volume.setEntry(r.grownAfter, r.grownCluster) && volume.writeTable() &&
                    volume.image().flush());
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

// Marks the entries of a removed file's long name free, each still one of a long name.
bool ClearSlots(FatVolume& volume, const std::vector<std::uint64_t>& slots) {
  for (std::uint64_t slot : slots) {
    RawEntry raw{};
    if (!volume.image().read(slot, raw.data(), raw.size())) return false;
    if ((raw[11] & 0x3F) != 0x0F || raw[0] == 0xE5) continue;
    raw[0] = 0xE5;
    if (!WriteEntrySector(volume, slot, raw, false)) return false;
  }
  return true;
}

// Frees the old chain of the change handed over in `record`: its entry has reached the disk.
bool FreeHandedChain(FatVolume& volume, const IntentRecord& record) {
  return FreeChain(volume, record.oldChain) && volume.writeTable() &&
         volume.noteFreeChange(static_cast<std::int64_t>(record.oldChain.size()));
}

// The change of the run that a record at `recordPath` hands over, when the image is still as
// it left it: nothing else wrote to it since, so its old chain is as it was.
std::optional<IntentRecord> HandedOver(FatVolume& volume, const IntentsLoaded& loaded,
                                       const std::string& run) {
  if (loaded.code != FileError::None || loaded.value.size() != 1) return std::nullopt;
  const IntentRecord& record = loaded.value.front();
  if (record.handed.empty() || RunOfNote(record.handed) != run ||
      !CheckedInThisRun(volume, run, record.handed))
    return std::nullopt;
  return record;
}

struct Readiness {
  bool runChecked = false;             // whether the run's look for other writers holds
  std::optional<IntentRecord> handed;  // the run's last change, its old chain still to free
};

// Before the first write of a change: no interrupted change still to settle, and the volume
// walked, every chain whole and owned once (which covers the chains the change frees or
// extends), by this process or by an earlier copy of the run while nothing else has written to
// the image since. Damage found, now or before in this process, refuses the change and every
// later one. A change the run's last one handed over is taken on, unless this change removes a
// file (`takeUnlessAt` none) or is to the same entry (one record tells of one entry): then it is
// finished here. One handed over before another program wrote to the image is settled as after
// a kill.
using Ready = DriveResult<FileError, Readiness>;
Ready ReadyForChange(FatVolume& volume, const std::string& recordPath, const DriveOptions& options,
                     std::optional<std::uint64_t> takeUnlessAt) {
  const std::string& run = options.checkingRun;
  std::string checked;  // the note the last change kept with its cleared record
  IntentsLoaded pending = LoadIntentRecords(recordPath, &checked);
  Readiness ready;
  if (std::optional<IntentRecord> handed = HandedOver(volume, pending, run)) {
    checked = handed->handed;
    if (takeUnlessAt && *takeUnlessAt != handed->entryLocation) {
      ready.handed = std::move(handed);
    } else if (!volume.image().flush() || !FreeHandedChain(volume, *handed) ||
               !ClearIntentRecord(recordPath, CheckedNoteFor(volume, run))) {
      return {FileError::DeviceFault, {}, "could not finish the change before"};
    }
  } else if (!pending.value.empty() && !pending.value.back().handed.empty() &&
             pending.code == FileError::None) {
    if (FileResult settled = SettleInterruptedChange(volume, recordPath);
        settled.code != FileError::None)
      return {settled.code, {}, std::move(settled.problem)};
    checked.clear();
  } else if (!pending.value.empty() || pending.code != FileError::None) {
    return {FileError::DeviceFault,
            {},
            "has an interrupted change still to settle (" + recordPath + ")"};
  }
  ready.runChecked = CheckedByTheRun(volume, options, checked);
  if (volume.damage().empty() && !volume.owners() && !CheckedInThisRun(volume, run, checked)) {
    if (std::string differ = FatCopiesDisagree(volume); !differ.empty())
      volume.noteDamage(DamageProblem(differ));
    else
      VolumeOwners(volume);
  }
  if (!volume.damage().empty()) return {FileError::DeviceFault, {}, volume.damage()};
  return {FileError::None, std::move(ready)};
}

// Ties a record to the one file system it is about.
void Identify(const FatVolume& volume, IntentRecord& record) {
  record.partition = volume.image().partition();
  record.fileSystemOffset = volume.image().offset();
  record.fileSystemLength = volume.image().length();
  record.volumeId = volume.geometry().volumeId;
}

// A cluster for a folder to grow by. Where the FAT12 entry of the folder's last cluster
// crosses a sector, the new cluster is one for which changing that entry leaves the half in one
// sector as it is (one sector write), else one for which the half written first makes an end
// mark, as the entry was: a reader never sees the folder run on into something else.
std::optional<std::uint32_t> TakeGrowthCluster(FatVolume& volume, std::uint32_t last) {
  if (!volume.crossesSector(last)) return volume.takeFreeCluster();
  std::optional<std::uint32_t> old = volume.rawEntry(last);
  if (!old) return std::nullopt;
  for (int harm : {0, 1})
    if (std::optional<std::uint32_t> cluster = volume.takeFreeCluster([&](std::uint32_t c) {
          return CrossingHarm(volume.geometry(), last, *old, c) <= harm;
        }))
      return cluster;
  return std::nullopt;
}

ChainResult ChainOf(FatVolume& volume, const FatEntry& entry) {
  const FatGeometry& g = volume.geometry();
  std::uint64_t clusters = (std::uint64_t{entry.size()} + g.clusterBytes - 1) / g.clusterBytes;
  std::uint32_t first = entry.firstCluster();
  if (g.kind != FatKind::Fat32) first &= 0xFFFF;
  if (clusters == 0 && first == 0) return {};
  return volume.chain(first, clusters, true);
}

}  // namespace

WriterBegun FatFileWriter::Begin(FatVolume& volume, const std::string& recordPath,
                                 const WriteTarget& target, const DriveOptions& options) {
  const FatGeometry& g = volume.geometry();
  std::string problem;
  auto refuse = [&](ReplaceOutcome why) { return WriterBegun{why, nullptr, std::move(problem)}; };
  if (target.existing && target.existing->isFolder()) return refuse(ReplaceOutcome::CreationError);
  if (target.existing && target.existing->readOnly()) return refuse(ReplaceOutcome::AccessDenied);
  std::optional<std::array<unsigned char, 11>> name;
  if (!target.existing && !(name = ShortNameOf(target.name)))
    return refuse(ReplaceOutcome::CreationError);
  if (FileResult locked = volume.image().lockForWriting(); locked.code != FileError::None) {
    problem = std::move(locked.problem);
    return refuse(ReplaceOutcome::AccessDenied);
  }
  Ready ready =
      ReadyForChange(volume, recordPath, options, target.existing ? target.existing->location : 0);
  if (ready.code != FileError::None) {
    problem = std::move(ready.problem);
    return refuse(ReplaceOutcome::CreationError);
  }
  std::unique_ptr<FatFileWriter> writer(new FatFileWriter(volume, recordPath, options));
  writer->runChecked_ = ready.value.runChecked;
  writer->handed_ = std::move(ready.value.handed);
  IntentRecord& record = writer->record_;
  Identify(volume, record);
  writer->folder_ = target.folder;
  if (target.existing) {
    const FatEntry& old = *target.existing;
    ChainResult chain = ChainOf(volume, old);
    if (chain.code != FileError::None) {
      problem = std::move(chain.problem);
      return refuse(ReplaceOutcome::CreationError);
    }
    record.oldChain = std::move(chain.value);
    record.entryLocation = old.location;
    record.oldEntry = old.raw;
    record.newEntry = old.raw;
  } else {
    DriveResult<FileError, FreeSlot> slot = FindFreeSlot(volume, target.folder);
    if (slot.code != FileError::None) {
      problem = std::move(slot.problem);
      return refuse(ReplaceOutcome::CreationError);
    }
    if (!slot.value.found && slot.value.lastCluster == 0)
      return refuse(ReplaceOutcome::CreationError);  // a full fixed root folder
    writer->slot_ = slot.value;
    std::copy(name->begin(), name->end(), record.newEntry.begin());
    record.newEntry[11] = kArchiveAttribute;
    StampNow(record.newEntry, true);
  }
  writer->pending_.resize(g.clusterBytes);
  // Only while this process has written nothing else can its record tell all it changed: on a
  // coarse clock two writes may leave one stamp.
  if (volume.image().writeCount() == 0) writer->begunAt_ = volume.image().stamp();
  return {ReplaceOutcome::Done, std::move(writer), std::move(problem)};
}

FatFileWriter::~FatFileWriter() {
  if (!finished_) volume_.releaseTaken();  // what it wrote lies in clusters still free
}

ReplaceOutcome FatFileWriter::putCluster() {
  std::optional<std::uint32_t> cluster = volume_.takeFreeCluster();
  if (!cluster) return ReplaceOutcome::NoSpace;
  std::fill(pending_.begin() + static_cast<std::ptrdiff_t>(pendingSize_), pending_.end(), 0);
  if (!volume_.image().write(volume_.clusterOffset(*cluster), pending_.data(), pending_.size()))
    return ReplaceOutcome::CreationError;
  record_.newChain.push_back(*cluster);
  pendingSize_ = 0;
  return ReplaceOutcome::Done;
}

ReplaceOutcome FatFileWriter::write(const unsigned char* data, std::size_t size) {
  if (size_ + size > 0xFFFFFFFFu) return ReplaceOutcome::NoSpace;
  size_ += size;
  written_.add(data, size);
  while (size > 0) {
    std::size_t count = std::min(size, pending_.size() - pendingSize_);
    std::copy_n(data, count, pending_.data() + pendingSize_);
    pendingSize_ += count;
    data += count;
    size -= count;
    if (pendingSize_ == pending_.size())
      if (ReplaceOutcome outcome = putCluster(); outcome != ReplaceOutcome::Done) return outcome;
  }
  return ReplaceOutcome::Done;
}

bool FatFileWriter::readsBack() {
  ContentDigest read;
  std::uint64_t left = size_;
  for (std::uint32_t cluster : record_.newChain) {
    std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(left, pending_.size()));
    if (!volume_.image().read(volume_.clusterOffset(cluster), pending_.data(), count)) return false;
    read.add(pending_.data(), count);
    left -= count;
  }
  return left == 0 && read.value() == written_.value();
}

ReplaceResult FatFileWriter::commit(bool verify) {
  const FatGeometry& g = volume_.geometry();
  std::string problem;
  auto answer = [&](ReplaceOutcome code) { return ReplaceResult{code, {}, std::move(problem)}; };
  if (pendingSize_ > 0)
    if (ReplaceOutcome outcome = putCluster(); outcome != ReplaceOutcome::Done)
      return answer(outcome);
  if (verify && !readsBack()) return answer(ReplaceOutcome::VerifyError);

  // A full folder grows by a zeroed cluster before the entry goes in.
  bool endMarkerTaken = false;
  if (slot_) {
    if (!slot_->found) {
      if (ChainResult folder = volume_.chain(folder_.firstCluster,
                                             kMostFolderEntries * 32ull / g.clusterBytes, false);
          folder.code != FileError::None) {
        problem = std::move(folder.problem);
        return answer(ReplaceOutcome::CreationError);  // the folder has its largest size
      }
      std::optional<std::uint32_t> grown = TakeGrowthCluster(volume_, slot_->lastCluster);
      if (!grown) return answer(ReplaceOutcome::NoSpace);
      std::fill(pending_.begin(), pending_.end(), 0);
      if (!volume_.image().write(volume_.clusterOffset(*grown), pending_.data(), pending_.size()))
        return answer(ReplaceOutcome::CreationError);
      record_.grownCluster = *grown;
      record_.grownAfter = slot_->lastCluster;
      slot_->location = volume_.clusterOffset(*grown);
      slot_->raw.fill(0);
    }
    record_.entryLocation = slot_->location;
    record_.oldEntry = slot_->raw;
    endMarkerTaken = slot_->raw[0] == 0;
  }
  SetFirstCluster(record_.newEntry, record_.newChain.empty() ? 0 : record_.newChain.front(),
                  g.kind);
  Put32(record_.newEntry, 28, static_cast<std::uint32_t>(size_));
  record_.newEntry[11] |= kArchiveAttribute;
  StampNow(record_.newEntry, false);

  // Unflushed: the record before it reached the disk as cleared or handed over, so one that
  // doesn't reach it leaves lost clusters at worst, never a file lost.
  IntentRecords records;
  if (handed_) records.push_back(*handed_);
  records.push_back(record_);
  if (!SaveIntentRecords(recordPath_, records, false)) {
    problem = "can't keep its intent record " + recordPath_ + " beside the image";
    return answer(ReplaceOutcome::CreationError);
  }
  finished_ = true;
  volume_.releaseTaken();
  // From here a kill, or a failure, is settled by the next run from the record. The content
  // reaches the disk with the FAT chain, before the entry that makes it the file's.
  IntentRecord& r = record_;
  if (!LinkNewClusters(volume_, r, r.newChain)) return answer(ReplaceOutcome::CreationError);
  // That flush put the entry of the change handed over on disk: its old chain can go.
  if (handed_) {
    if (!FreeHandedChain(volume_, *handed_) || !SaveIntentRecord(recordPath_, r, false))
      return answer(ReplaceOutcome::CreationError);
    handed_.reset();
  }
  if (std::string other = OtherWriter(volume_, options_.otherWriterCheck, runChecked_);
      !other.empty()) {
    // Nothing of it is in a file yet: its clusters go back, the folder keeps a zeroed one.
    problem = other;
    if (FreeChain(volume_, r.newChain) && volume_.writeTable() && volume_.image().flush())
      ClearIntentRecord(recordPath_);
    return answer(ReplaceOutcome::AccessDenied);
  }
  if (!WriteEntrySector(volume_, r.entryLocation, r.newEntry, endMarkerTaken))
    return answer(ReplaceOutcome::CreationError);
  // A caller that flushes what its commands wrote puts the entry on disk, or the run's next
  // change does with its own content: the old chain waits for that flush, which saves one.
  if (options_.foldersFlushedByCaller && !CheckedNoteFor(volume_, options_.checkingRun).empty()) {
    std::int64_t taken = static_cast<std::int64_t>(r.newChain.size()) + (r.grownCluster ? 1 : 0);
    if (!volume_.noteFreeChange(-taken)) return answer(ReplaceOutcome::CreationError);
    r.handed = CheckedNoteFor(volume_, options_.checkingRun);  // as the last write left it
    r.handedFrom = begunAt_;  // what lies between: this change alone, for who kept folders
    if (r.handed.empty() || !SaveIntentRecord(recordPath_, r, false))
      return answer(ReplaceOutcome::CreationError);
    return answer(ReplaceOutcome::Done);
  }
  if (!volume_.image().flush()) return answer(ReplaceOutcome::CreationError);
  std::int64_t freed = static_cast<std::int64_t>(r.oldChain.size()) -
                       static_cast<std::int64_t>(r.newChain.size()) - (r.grownCluster != 0 ? 1 : 0);
  // The freed chain needs no flush of its own: a freeing that doesn't reach the disk leaves
  // lost clusters only.
  if (!FreeChain(volume_, r.oldChain) || !volume_.writeTable() || !volume_.noteFreeChange(freed))
    return answer(ReplaceOutcome::CreationError);
  ClearIntentRecord(recordPath_, CheckedNoteFor(volume_, options_.checkingRun));
  return answer(ReplaceOutcome::Done);
}

FileResult RemoveFile(FatVolume& volume, const std::string& recordPath, const FatEntry& entry,
                      const DriveOptions& options) {
  if (entry.isFolder() || entry.readOnly()) return {FileError::AccessRefused};
  if (FileResult locked = volume.image().lockForWriting(); locked.code != FileError::None)
    return {FileError::Locked, {}, std::move(locked.problem)};
  Ready ready = ReadyForChange(volume, recordPath, options, std::nullopt);
  if (ready.code != FileError::None) return {ready.code, {}, std::move(ready.problem)};
  bool runChecked = ready.value.runChecked;
  ChainResult chain = ChainOf(volume, entry);
  if (chain.code != FileError::None) return {chain.code, {}, std::move(chain.problem)};
  std::string problem;
  auto answer = [&](FileError code) { return FileResult{code, {}, std::move(problem)}; };
  IntentRecord record;
  Identify(volume, record);
  record.entryLocation = entry.location;
  record.oldEntry = record.newEntry = entry.raw;
  record.newEntry[0] = 0xE5;
  record.oldChain = std::move(chain.value);
  record.clearedSlots = entry.longNameSlots;
  if (std::string other = OtherWriter(volume, options.otherWriterCheck, runChecked);
      !other.empty()) {
    problem = other;
    return answer(FileError::Locked);
  }
  if (!SaveIntentRecord(recordPath, record)) {
    problem = "can't keep its intent record " + recordPath + " beside the image";
    return answer(FileError::AccessRefused);
  }
  if (!WriteEntrySector(volume, record.entryLocation, record.newEntry, false) ||
      !volume.image().flush() || !ClearSlots(volume, record.clearedSlots) ||
      !FreeChain(volume, record.oldChain) || !volume.writeTable() ||
      !volume.noteFreeChange(static_cast<std::int64_t>(record.oldChain.size())) ||
      !volume.image().flush())
    return answer(FileError::DeviceFault);  // the next run settles it from the record
  ClearIntentRecord(recordPath, CheckedNoteFor(volume, options.checkingRun));
  return answer(FileError::None);
}

namespace {

// Why the image is no longer as the interrupted change left it, or "" when it is: the entry
// is the old or the new one, and every cluster and slot that settling would free, link or
// keep holds what the change wrote there or what was there before, in no other file's chain.
std::string Misfit(FatVolume& volume, const IntentRecord& r, bool committed) {
  std::vector<bool> inRecord(std::size_t{volume.geometry().clusterCount} + 2, false);
  auto fits = [&](const std::vector<std::uint32_t>& chain) {
    for (std::uint32_t c : chain) {
      if (!volume.isCluster(c) || inRecord[c]) return false;
      inRecord[c] = true;
    }
    return true;
  };
  bool grown = r.grownCluster != 0;
  if (!fits(r.newChain) || !fits(r.oldChain) ||
      (grown && (!fits({r.grownCluster}) || !volume.isCluster(r.grownAfter))))
    return "it names clusters this file system doesn't have";
  const ClusterOwners& owners = VolumeOwners(volume);
  if (!owners.damage.empty()) return "the image is damaged: " + owners.damage;
  // Each cluster of a chain is free or leads where the chain did; `ours` says whether a file
  // of the volume may own it now (the committed entry's own chain) or none may.
  // A FAT12 entry across a sector that was being freed may hold one half of its old value.
  auto halfFreed = [&](std::uint32_t cluster, std::uint32_t next) {
    std::optional<std::uint32_t> raw = volume.rawEntry(cluster);
    if (!raw || !volume.crossesSector(cluster)) return false;
    std::uint32_t low = (cluster & 1) ? 0x00F : 0x0FF;
    for (std::uint32_t was = next == FatVolume::kEnd ? 0xFF8 : next;
         was <= (next == FatVolume::kEnd ? 0xFFFu : next); ++was)
      if (*raw == (was & low) || *raw == (was & ~low & 0xFFF)) return true;
    return false;
  };
  auto asLeft = [&](const std::vector<std::uint32_t>& chain, bool ours) {
    for (std::size_t i = 0; i < chain.size(); ++i) {
      std::optional<std::uint32_t> value = volume.entry(chain[i]);
      std::uint32_t next = i + 1 < chain.size() ? chain[i + 1] : FatVolume::kEnd;
      if (!value || (*value != 0 && *value != next && !halfFreed(chain[i], next)) ||
          (owners.owned[chain[i]] && !ours))
        return false;
    }
    return true;
  };
  if (!asLeft(r.newChain, committed)) return "its new clusters have been taken since";
  if (committed && !asLeft(r.oldChain, false)) return "its old clusters have been taken since";
  if (grown) {
    std::optional<std::uint32_t> after = volume.entry(r.grownAfter);
    std::optional<std::uint32_t> added = volume.entry(r.grownCluster);
    bool linked = after && *after == r.grownCluster;
    if (!after || !added || (*after != FatVolume::kEnd && !linked) ||
        (*added != 0 && *added != FatVolume::kEnd) || !owners.owned[r.grownAfter] ||
        (!linked && owners.owned[r.grownCluster]))
      return "its folder has changed since";
  }
  if (committed)
    for (std::uint64_t slot : r.clearedSlots) {
      RawEntry raw{};
      if (!volume.image().read(slot, raw.data(), raw.size()))
        return "it names a slot past the disk";
      bool longName = (raw[11] & 0x3F) == 0x0F && raw[13] == ShortNameChecksum(r.oldEntry);
      if (raw[0] != 0xE5 && !longName) return "its folder has changed since";
    }
  return "";
}

FileResult SetAside(const std::string& recordPath, const std::string& why) {
  std::string aside = KeepIntentRecordAside(recordPath);
  return {FileError::DeviceFault,
          {},
          "was changed by another program after a change of ours was cut short (" + why +
              "): left as it is" +
              (aside.empty() ? "; remove " + recordPath : "; the record is kept as " + aside) +
              " (fsck.fat may find lost clusters in it)"};
}

}  // namespace

std::vector<std::string> LookedAtStamps(std::string_view text) {
  constexpr std::string_view kBlanks = " \t\n\r\v\f";
  std::vector<std::string> stamps;
  for (std::size_t at = text.find_first_not_of(kBlanks); at != std::string_view::npos;) {
    std::size_t end = std::min(text.find_first_of(kBlanks, at), text.size());
    stamps.emplace_back(text.substr(at, end - at));
    at = text.find_first_not_of(kBlanks, end);
  }
  return stamps;
}

FileResult SettleInterruptedChange(FatVolume& volume, const std::string& recordPath,
                                   bool leaveHanded) {
  IntentsLoaded loaded = LoadIntentRecords(recordPath);
  IntentRecords& records = loaded.value;
  if (loaded.code != FileError::None)
    return {FileError::DeviceFault,
            {},
            "has an unreadable intent record " + recordPath +
                " beside it; check the image with fsck.fat, then remove the record"};
  if (records.empty()) return {};
  if (leaveHanded && records.size() == 1 && !records.front().handed.empty())
    return {};  // the run's next change, or the run itself, finishes it
  const ImageFile& image = volume.image();
  for (const IntentRecord& record : records)
    if (record.partition != image.partition() || record.fileSystemOffset != image.offset() ||
        record.fileSystemLength != image.length() ||
        record.volumeId != volume.geometry().volumeId) {
      std::string aside = KeepIntentRecordAside(recordPath);
      return {FileError::DeviceFault,
              {},
              "has an intent record beside it that belongs to another file system: not used" +
                  (aside.empty() ? "; remove " + recordPath : ", kept as " + aside)};
    }
  if (FileResult locked = volume.image().lockForWriting(); locked.code != FileError::None)
    return {FileError::DeviceFault, {}, std::move(locked.problem)};
  std::vector<std::uint32_t> ours;
  for (const IntentRecord& record : records) {
    ours.insert(ours.end(), record.newChain.begin(), record.newChain.end());
    ours.insert(ours.end(), record.oldChain.begin(), record.oldChain.end());
    if (record.grownCluster != 0) ours.insert(ours.end(), {record.grownCluster, record.grownAfter});
  }
  if (std::string differ = FatCopiesDisagree(volume, &ours); !differ.empty())
    return SetAside(recordPath, "the image is damaged: " + differ);
  // The change handed over first: the one in hand came after it.
  for (const IntentRecord& record : records) {
    RawEntry now{};
    if (!volume.image().read(record.entryLocation, now.data(), now.size()))
      return SetAside(recordPath, "it names an entry past the disk");
    bool committed = now == record.newEntry;
    if (!committed && now != record.oldEntry)
      return SetAside(recordPath, "the file's entry is neither the old nor the new one");
    if (std::string why = Misfit(volume, record, committed); !why.empty())
      return SetAside(recordPath, why);
    // An uncommitted change keeps the folder's new cluster, zeroed: only the file's are freed.
    bool settled =
        LinkNewClusters(volume, record, committed ? record.newChain : std::vector<std::uint32_t>{});
    settled = settled && (committed ? FreeChain(volume, record.oldChain) &&
                                          ClearSlots(volume, record.clearedSlots)
                                    : FreeChain(volume, record.newChain));
    settled = settled && volume.writeTable() && volume.image().flush() && volume.recountFree() &&
              volume.image().flush();
    volume.forgetTable();  // the walk before is out of date
    if (!settled)
      return {FileError::DeviceFault,
              {},
              "could not be brought back in order after an interrupted change"};
  }
  ClearIntentRecord(recordPath);
  return {};
}

FileResult FinishHandedChange(FatVolume& volume, const std::string& recordPath, bool* foldersKept) {
  if (foldersKept) *foldersKept = false;
  IntentsLoaded loaded = LoadIntentRecords(recordPath);
  if (loaded.code != FileError::None || loaded.value.size() != 1 ||
      loaded.value.front().handed.empty())
    return {};  // nothing handed over; a change cut short waits for the next run
  std::string run = RunOfNote(loaded.value.front().handed);
  volume.forgetTable();  // the run's commands wrote the FAT since it was read here
  if (FileResult locked = volume.image().lockForWriting(); locked.code != FileError::None)
    return {FileError::Locked, {}, std::move(locked.problem)};
  std::optional<IntentRecord> handed = HandedOver(volume, loaded, run);
  if (!handed) return SettleInterruptedChange(volume, recordPath);
  if (!volume.image().flush() || !FreeHandedChain(volume, *handed))
    return {FileError::DeviceFault, {}, "could not finish the change of the run's last command"};
  ClearIntentRecord(recordPath, CheckedNoteFor(volume, run));
  if (foldersKept) *foldersKept = true;
  return {};
}

}  // namespace dos
