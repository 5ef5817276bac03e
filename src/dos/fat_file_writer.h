#pragma once
// Writing a file into a FAT file system whole or not at all: the new content into free
// clusters, then the directory entry in one sector write, then the old clusters freed, with an
// intent record beside the image for the steps in between.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dos/content_digest.h"
#include "dos/drive.h"
#include "dos/drive_options.h"
#include "dos/fat_directory.h"
#include "dos/intent_record.h"

namespace dos {

struct WriteTarget {
  FatFolder folder;
  std::optional<FatEntry> existing;  // the file replaced; none: a new file named `name`
  std::string name;
};

class FatFileWriter;
using WriterBegun = DriveResult<ReplaceOutcome, std::unique_ptr<FatFileWriter>>;

class FatFileWriter {
 public:
  // Everything that can refuse the change is checked here, before anything is written: the
  // read-only attribute, a folder, the name, the old file's chain, a lock on the image.
  // `options` say who else may be writing the image and which run this process is a copy of.
  static WriterBegun Begin(FatVolume& volume, const std::string& recordPath,
                           const WriteTarget& target, const DriveOptions& options);
  ~FatFileWriter();
  FatFileWriter(const FatFileWriter&) = delete;
  FatFileWriter& operator=(const FatFileWriter&) = delete;

  // Into clusters that the FAT still calls free: nothing of it is in the file system yet.
  ReplaceOutcome write(const unsigned char* data, std::size_t size);
  ReplaceResult commit(bool verify);

 private:
  FatFileWriter(FatVolume& volume, std::string recordPath, const DriveOptions& options)
      : volume_(volume), recordPath_(std::move(recordPath)), options_(options) {}
  ReplaceOutcome putCluster();
  bool readsBack();
  FatVolume& volume_;
  std::string recordPath_;
  DriveOptions options_;
  IntentRecord record_;
  std::optional<FreeSlot> slot_;  // for a new file
  FatFolder folder_;
  std::vector<unsigned char> pending_;
  std::size_t pendingSize_ = 0;
  std::uint64_t size_ = 0;
  ContentDigest written_;
  bool finished_ = false;
  bool runChecked_ = false;  // an earlier copy of the run left the image as it was at the lock
  std::optional<IntentRecord> handed_;  // the run's change before, its old chain still to free
  std::string begunAt_;  // the image's stamp when this change began, as this process's first
};

// Removes a file: its entry marked free in one sector write, then its long name's entries,
// then its clusters, with an intent record for the steps after the first.
FileResult RemoveFile(FatVolume& volume, const std::string& recordPath, const FatEntry& entry,
                      const DriveOptions& options);

// The run's look for writers that take no lock, handed to its copies (DriveOptions'
// runLookedAt).
inline constexpr const char* kRunLookedVariable = "VORLANE_RUN_LOOKED";
// Its value's stamps, separated by blanks.
std::vector<std::string> LookedAtStamps(std::string_view text);

// Finishes or undoes a change that a kill cut short, as the intent record at `recordPath`
// tells: done when there was none or it is settled, else DeviceFault and why. A change that
// a run handed over is left where `leaveHanded` says so: that run may still be going on.
FileResult SettleInterruptedChange(FatVolume& volume, const std::string& recordPath,
                                   bool leaveHanded = false);

// The run's last change, handed over by a copy made under a caller that flushes what its
// commands wrote (DriveOptions::foldersFlushedByCaller): its entry put on disk with one flush,
// then its old chain freed. Nothing when no change was handed over.
// `foldersKept`, when given, tells whether no folder was written (only the FAT).
FileResult FinishHandedChange(FatVolume& volume, const std::string& recordPath,
                              bool* foldersKept = nullptr);

}  // namespace dos
