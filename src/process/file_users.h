#pragma once
// Which other processes have a host file open, as far as /proc lets this user see.

#include <cstdint>
#include <string>
#include <vector>

namespace process {

struct FileUser {
  int pid = 0;
  std::string name;        // the process's command name
  bool writing = false;    // opened for writing
  bool locking = false;    // holds an fcntl lock on it (not a whole-file flock)
  bool oneOfOurs = false;  // runs this program or its interpreter, which honour the holds
};

// Every process but this one and its descendants that has the file with this device and inode
// open, once for each; a process whose descriptors this user may not read is not seen.
std::vector<FileUser> UsersOfFile(std::uint64_t device, std::uint64_t inode);

}  // namespace process
