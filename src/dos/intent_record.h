#pragma once
// The record, kept in a small file beside a disk image, of a change to the image's FAT file
// system that is under way: enough for the next run to finish it or undo it after a kill.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dos/fat_directory.h"

namespace dos {

struct IntentRecord {
  // Which file system of which image it is about: a record is never replayed on another.
  int partition = 0;  // 0: the whole file
  std::uint64_t fileSystemOffset = 0;
  std::uint64_t fileSystemLength = 0;
  std::uint32_t volumeId = 0;
  std::uint64_t entryLocation = 0;  // the directory entry that commits the change
  RawEntry oldEntry{}, newEntry{};
  std::vector<std::uint32_t> newChain;  // in chain order
  std::vector<std::uint32_t> oldChain;
  std::uint32_t grownCluster = 0;           // a cluster added to the folder, zeroed, or 0
  std::uint32_t grownAfter = 0;             // the folder's last cluster before it
  std::vector<std::uint64_t> clearedSlots;  // a removed file's long name, marked free after
  // Not empty once the change is made but for freeing its old chain, which waits for the
  // image's next flush (made by the run's next change, or by its caller): the note of the run
  // and of the image as the change left it (CheckedNoteFor).
  std::string handed;
  std::string handedFrom;  // the image's stamp when the change began
};

// A file holds the change in hand, after the one handed to it when there is one.
using IntentRecords = std::vector<IntentRecord>;

std::string IntentRecordText(const IntentRecord& record);
std::optional<IntentRecord> ParseIntentRecord(const std::string& text);
std::string IntentRecordsText(const IntentRecords& records);
std::optional<IntentRecords> ParseIntentRecords(const std::string& text);
// The run a handed record's note names ("" for none), and the image's stamp it names.
std::string RunOfNote(const std::string& note);
std::string StampOfNote(const std::string& note);

// The record's file for a file system of an image: never inside the image, one for each
// partition (the whole file and partition 1 share one: an image has only one of them). It is
// named after the image file itself, not after the name that reached it, so that a hard link,
// a symbolic link and a relative path all find the one record: for an image with one hard
// link, in the folder of its real path (links resolved) as "vorlane-intent-INODE" ("-N" after
// it for partition N from 2 on); for one with more, as "DEVICE-INODE" ("-N") in IntentFolder(),
// which every name reaches. It stays there, empty while no change is under way, so that
// keeping a record costs no folder update.
std::string IntentRecordPath(const std::string& imagePath, int partition = 0);
// Where else a record may be: where earlier versions kept it (the name that reached the image
// with ".vorlane-intent" ("-N") after it, and the same beside the image's real path), and the
// other of the two places above (a link made or removed since). A record found there still
// pending is settled as if it were in its place.
std::vector<std::string> EarlierIntentRecordPaths(const std::string& imagePath, int partition = 0);
// Written in place, in whole blocks of 4 KiB, so that the file keeps its size and a flush of
// it commits no metadata. Flushed unless `flush` is false: a record that never reaches the
// disk leaves at most lost clusters, and an older one found in its place after a crash is
// settled only where the image is still exactly as that record says.
bool SaveIntentRecord(const std::string& path, const IntentRecord& record, bool flush = true);
bool SaveIntentRecords(const std::string& path, const IntentRecords& records, bool flush = true);
// None when there is none; DeviceFault when there is one that can't be read. `checked`, when
// given, gets what the last change kept with its cleared record ("" when nothing).
using IntentsLoaded = DriveResult<FileError, IntentRecords>;
IntentsLoaded LoadIntentRecords(const std::string& path, std::string* checked = nullptr);
// The same for a file that holds one record: its last.
using IntentLoaded = DriveResult<FileError, std::optional<IntentRecord>>;
IntentLoaded LoadIntentRecord(const std::string& path, std::string* checked = nullptr);
// Marks the record done in place ("none"): the change it told of is complete. Not flushed: a
// record that a crash brings back is stale, and settling checks every cluster it would free
// against every chain of the volume, so it never frees another file's clusters. `checked`,
// when given, is kept with it (LoadIntentRecord gives it back).
bool ClearIntentRecord(const std::string& path, const std::string& checked = "");
bool IntentPending(const std::string& path);
// Moves a record that doesn't fit its image out of the way, beside it for inspection: the path
// it now has, or "" when it can't be moved.
std::string KeepIntentRecordAside(const std::string& path);

}  // namespace dos
