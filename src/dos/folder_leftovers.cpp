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
#include <string>
#include <vector>

#include "dos/host_handle.h"

namespace dos {

namespace {

// The file's first line, without its newline; "" when it cannot be read. Plain reads: a stream
// would link the locale machinery into every vorlcmd start.
std::string FirstLine(const char* path) {
  Handle file(open(path, O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) return {};
  std::string text;
  char buffer[512];
  while (text.find('\n') == std::string::npos) {
    ssize_t got = read(file.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  return text.substr(0, text.find('\n'));
}

// A killed process that nobody has reaped yet (a zombie: its parent died too, and the container's
// first process may never reap it) still answers kill(); it runs no more all the same.
bool Runs(pid_t process) {
  if (kill(process, 0) != 0 && errno == ESRCH) return false;
  std::string line = FirstLine(("/proc/" + std::to_string(process) + "/stat").c_str());
  if (line.empty()) return true;  // no /proc: kill's answer stands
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
