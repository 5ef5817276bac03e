#pragma once
// A temporary folder that stands for drive C:, removed with everything in it afterwards.

#include <map>
#include <string>
#include <vector>

#include "dos/drives.h"

class TemporaryDrive {
 public:
  TemporaryDrive();
  ~TemporaryDrive();
  TemporaryDrive(const TemporaryDrive&) = delete;
  TemporaryDrive& operator=(const TemporaryDrive&) = delete;

  const std::string& root() const { return root_; }
  std::string path(const std::string& relative) const { return root_ + "/" + relative; }
  void write(const std::string& relative, const std::string& content) const;
  std::string read(const std::string& relative) const;
  bool exists(const std::string& relative) const;
  void makeFolder(const std::string& relative) const;
  // Every file below the root with its content, by relative path.
  std::map<std::string, std::string> files() const;
  // A drive table with this drive as C:, `workingFolder` its current directory.
  dos::DriveTable asDriveC(const std::string& workingFolder = "") const;

 private:
  std::string root_;
};

// The history of every run that a test starts: a folder of this test process's own, made when
// first asked for and removed when the process ends, so that no run writes to $HOME.
const std::string& TestHistoryFolder();
// Adds "VORLANE_HISTORY=" TestHistoryFolder() to `entries`, unless they name one already.
void AddTestHistory(std::vector<std::string>& entries);

// Runs `command` with `arguments` in `folder` with VORLANE_DRIVE_C set to `drive` and the
// given extra environment entries (and the test's history); returns its exit status, standard
// output and error.
struct RunResult {
  int status = -1;
  std::string output;
  std::string error;
  long peakKib = 0;  // the peak memory of the program (or of a process it waited for), KiB
};
RunResult RunProgramIn(const std::string& folder, const std::string& drive,
                       const std::string& command, const std::vector<std::string>& arguments,
                       const std::vector<std::string>& environment = {},
                       const std::string& input = "");

// Starts `program c:\windows 002` (vorlset) in `folder` with only `environment`, its output
// discarded (and the test's history), in a session and process group of its own, so that it and its
// interpreter can be killed together (kill(-pid, ...)). Returns its process id.
int StartWindowsSwitchAlone(const std::string& program, const std::string& folder,
                            const std::vector<std::string>& environment);

// A stand-in command interpreter that only writes each command line it is given, one a line,
// to the file `log`; kept in `folder`. Returns its path, for COMSPEC.
std::string WriteRecordingInterpreter(const std::string& folder, const std::string& log);
