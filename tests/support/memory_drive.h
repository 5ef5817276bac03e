#pragma once
// A drive kept in memory, for tests: the same rules as any drive, set up and inspected
// directly, with a count of the block reads made of its files and of the folders read whole.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "dos/drive.h"

namespace dos {

class MemoryDrive : public Drive {
 public:
  MemoryDrive();
  // `path` separates folders by "/" or "\"; folders on the way are made as needed. Names are
  // kept as spelled.
  void addFile(std::string_view path, std::string content, bool readOnly = false);
  void addFolder(std::string_view path, bool readOnly = false);
  // Every file with its content, by "/"-separated path as spelled on the drive.
  std::map<std::string, std::string> files() const;
  // How many times a file of this drive has been asked for a block.
  long blockReads() const;
  // How many folder look-ups (lookUpIn) have read a folder's entries.
  long folderReads() const;
  // The bytes that new content may take up in all; beyond it a write gives NoSpace.
  void limitSpace(std::size_t bytes);
  // The next look-up of a name fails with `error`.
  void failNextLookup(FileError error);
  // The next read of a block fails with `error`.
  void failNextRead(FileError error);
  // Whatever is written reads back otherwise (for /V).
  void corruptWrites();
  // The replacements numbered `first` to `last` (from 1, in the order they are committed from
  // now on) fail with NoSpace and leave their files as they were.
  void refuseCommits(int first, int last);

  Attributes attributes(const DrivePath& path) const override;
  // The folder's entries read once, as a host folder's listing is.
  std::unique_ptr<FolderLookUp> lookUpIn(const DrivePath& folder) const override;
  OpenResult openForReading(const DrivePath& path) const override;
  BeginResult beginReplace(const DrivePath& path) const override;
  FileResult remove(const DrivePath& path) const override;
  Hold holdForThisRun() const override { return {}; }

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace dos
