#include "dos/folder_leftovers.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "dos/host_handle.h"

namespace dos {

namespace {

// A killed process that nobody has reaped yet (a zombie: its parent died too, and the container's
// first process may never reap it) still answers kill(); it runs no more all the same.
bool Runs(pid_t process) {
  if (kill(process, 0) != 0 && errno == ESRCH) return false;
  std::ifstream stat("/proc/" + std::to_string(process) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;  // no /proc: kill's answer stands
  std::size_t name = line.rfind(')');
  char state = name != std::string::npos && name + 2 < line.size() ? line[name + 2] : 'R';
  return state != 'Z' && state != 'X';
}

}  // namespace

void RemoveLeftovers(int folder) {
  int listing = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing < 0) return;
  DIR* dir = fdopendir(listing);
  if (!dir) {
    ::close(listing);
    return;
  }
  std::vector<std::string> gone;
  while (dirent* item = readdir(dir)) {
    std::string_view name = item->d_name;
    if (name.substr(0, kTemporaryPrefix.size()) != kTemporaryPrefix) continue;
    std::string_view rest = name.substr(kTemporaryPrefix.size());
    std::size_t dash = rest.find('-');
    if (dash == 0 || dash == std::string_view::npos || dash > 10) continue;
    if (!std::all_of(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(dash),
                     [](char c) { return c >= '0' && c <= '9'; }))
      continue;
    long process = std::strtol(std::string(rest.substr(0, dash)).c_str(), nullptr, 10);
    if (process > 0 && process <= INT_MAX && !Runs(static_cast<pid_t>(process)))
      gone.emplace_back(name);
  }
  for (const std::string& name : gone) unlinkat(dirfd(dir), name.c_str(), 0);
  closedir(dir);
}

void RemovePlacingLeftovers(int folder) {
  Handle placing(openat(folder, kPlacingFolder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!placing) return;
  RemoveLeftovers(placing.get());
  unlinkat(folder, kPlacingFolder, AT_REMOVEDIR);  // not while another copy uses it
}

std::string TemporaryName() {
  unsigned char random[6];
  if (getrandom(random, sizeof random, 0) != sizeof random) return {};
  std::string name = std::string(kTemporaryPrefix) + std::to_string(getpid()) + "-";
  for (unsigned char byte : random) name += "0123456789abcdefghijklmnopqrstuv"[byte % 32];
  return name;
}

}  // namespace dos
