#pragma once
// What the history's writers share on the host: temporaries that no two writers name alike,
// folder flushes, and writes that a file-size limit fails instead of ending the run.

#include <signal.h>

#include <string>
#include <string_view>

namespace history {

inline constexpr std::string_view kTemporaryPrefix = ".tmp-";

// ".tmp-<pid>-<random>": the process first, so that a later run can tell a killed writer's.
std::string TemporaryName();
std::string Why(int error);
bool FlushFolder(const std::string& folder, std::string& problem);

// A file-size limit makes a write fail (EFBIG, "File too large") rather than end the run
// half-written: the history says why, and no temporary stays behind.
class FileSizeSignalIgnored {
 public:
  FileSizeSignalIgnored();
  ~FileSizeSignalIgnored();
  FileSizeSignalIgnored(const FileSizeSignalIgnored&) = delete;
  FileSizeSignalIgnored& operator=(const FileSizeSignalIgnored&) = delete;

 private:
  struct sigaction saved_ {};
};

}  // namespace history
