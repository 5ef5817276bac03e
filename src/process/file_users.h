#pragma once
// Which other processes have a host file open, or locked, as far as /proc lets this user see.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace process {

struct FileUser {
  int pid = 0;
  std::string name;        // the process's command name
  bool writing = false;    // opened for writing
  bool locking = false;    // holds an fcntl lock on it (not a whole-file flock)
  bool oneOfOurs = false;  // runs this program or its interpreter, which honour the holds
  // Its program can no longer be told (the process is ending, its descriptors not yet closed):
  // neither ours nor another's for sure, so it is looked at again.
  bool ending = false;
};

// Every process but this one and its descendants that has the file with this device and inode
// open, once for each; a process whose descriptors this user may not read is not seen. `proc`
// is where the process table is mounted.
std::vector<FileUser> UsersOfFile(std::uint64_t device, std::uint64_t inode,
                                  const std::string& proc = "/proc");
// Whether the kernel vouches that nobody has the file at `path` open, this process included,
// as it grants a write lease, taken and dropped at once, only then. False when that can't be
// told: the lease refused (another open, a file system without leases, a file of another
// owner), or `path` no longer the file with this device and inode.
bool OpenNowhere(const std::string& path, std::uint64_t device, std::uint64_t inode);

// A lock on a file as the kernel lists it: who took it, and whether it is a whole-file flock
// (else an fcntl lock). An open-file-description lock may name no process (pid 0).
struct FileLock {
  int pid = 0;
  bool flock = false;
  bool writing = false;
};
// The locks held (not waited for) on the file with this device and inode, from the text of
// /proc/locks.
std::vector<FileLock> LocksInTable(std::string_view table, std::uint64_t device,
                                   std::uint64_t inode);
std::vector<FileLock> LocksOnFile(std::uint64_t device, std::uint64_t inode);

// What `pid` runs: its command name ("" when it is gone), and whether it is this program or
// its interpreter.
std::string ProgramOf(int pid, const std::string& proc = "/proc");
bool RunsOneOfOurs(int pid, const std::string& proc = "/proc");
// Whether `pid` is this process's parent, or its parent's, and so on: the run that started it.
bool AncestorOfThisProcess(int pid);

}  // namespace process
