#pragma once
// DOS drives kept in host folders, and DOS names resolved on them.

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dos/file_error.h"
#include "dos/file_replace.h"

namespace dos {

struct ResolvedName {
  FileError error = FileError::None;
  bool device = false;  // one of DOS's device names (KYBD:, COM1:, ...), not a file
  std::string folder;   // host folder that holds the entry
  std::string entry;    // the entry's host name as found, or as typed when there is none
  bool exists = false;
  bool isFolder = false;
  std::string hostPath() const { return entry.empty() ? folder : folder + "/" + entry; }
};

// An open file read in blocks.
class ReadableFile {
 public:
  explicit ReadableFile(int handle);
  ~ReadableFile();
  ReadableFile(const ReadableFile&) = delete;
  ReadableFile& operator=(const ReadableFile&) = delete;
  // Bytes read (0 at the end of the file), or -1 with `error` set.
  long read(unsigned char* buffer, std::size_t size, FileError& error);
  FileError close();

 private:
  int handle_;
  // The host is asked for large blocks; callers may still take them 512 bytes at a time.
  std::vector<unsigned char> readAhead_;
  std::size_t readAheadPosition_ = 0;
};

class DriveTable {
 public:
  // Drive letters from VORLANE_DRIVE_<LETTER> (else VORLANE_DOSBOX_CONF's DOSBox files), the
  // current drive and directory from the host's working directory.
  static DriveTable FromEnvironment();
  // `roots` maps upper-case letters to host folders; `workingDirectory` is a host folder.
  DriveTable(const std::map<char, std::string>& roots, const std::string& workingDirectory);

  ResolvedName resolve(std::string_view dosName) const;
  std::unique_ptr<ReadableFile> openForReading(const ResolvedName& name, FileError& error) const;
  // Replaces the file as a whole or not at all (ReplaceFile); an existing entry keeps its
  // spelling, a new file is named in upper case, as DOS names it.
  ReplaceOutcome replaceFile(const ResolvedName& name, std::string_view content, bool verify) const;

 private:
  struct Drive {
    std::string root;                           // real host path, no trailing slash
    std::vector<std::string> currentDirectory;  // host names of its current directory
  };
  std::map<char, Drive> drives_;
  char currentLetter_ = 0;  // 0: the current drive has no letter
  Drive letterless_;
};

// A to Z for a to z, every other byte as it is: how DOS writes a name in upper case.
std::string UpperCaseName(std::string_view name);

DriveTable& TheDriveTable();
void SetDriveTable(DriveTable table);

}  // namespace dos
