/*
 * Walks /proc for the processes that hold one inode open, matching by device and inode number, so
 * a hard link or another path to the file counts too. Each numbered process folder has its
 * descriptors compared one at a time, and a match has its fdinfo read for access mode and locks.
 * Only a process with a match is then traced up its parents, named and compared with our own
 * programs. The result is a snapshot: a process may end during the walk, and what can no longer be
 * read is skipped or left empty.
 */
#include "process/file_users.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>

#include "process/program_folder.h"

namespace process {

namespace {

// An inode number is unique only within its device, so both are compared.
struct FileKey {
  std::uint64_t device = 0, inode = 0;
  bool operator==(const FileKey&) const = default;
};

// stat follows links, so a /proc "exe" link gives the key of the program file itself.
std::optional<FileKey> KeyOf(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return std::nullopt;
  return FileKey{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

bool IsNumber(const char* text) {
  if (!*text) return false;
  for (; *text; ++text)
    if (*text < '0' || *text > '9') return false;
  return true;
}

// Gives "" for a file that cannot be opened, as when its process has just ended.
std::string Slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

int ParentOf(int pid) {
  // "pid (name) state ppid ...": the name may hold blanks and parentheses.
  std::string stat = Slurp("/proc/" + std::to_string(pid) + "/stat");
  // From "7 (a) b) S 5" the last parenthesis leaves " S 5": state S, parent 5.
  std::size_t close = stat.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream rest(stat.substr(close + 1));
  std::string state;
  int parent = 0;
  rest >> state >> parent;
  return parent;
}

bool DescendsFrom(int pid, int ancestor) {
  // The limit ends the walk even if process numbers reused between two reads form a loop.
  for (int step = 0; pid > 1 && step < 64; ++step) {
    pid = ParentOf(pid);
    if (pid == ancestor) return true;
  }
  return false;
}

// The fdinfo of one descriptor: whether it writes and whether it holds an fcntl lock.
void ReadFdInfo(const std::string& path, FileUser& user) {
  std::istringstream lines(Slurp(path));
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("flags:", 0) == 0) {
      // The flags are octal: 0100002 masked with O_ACCMODE leaves 2, which is O_RDWR.
      long flags = std::strtol(line.c_str() + 6, nullptr, 8);
      if ((flags & O_ACCMODE) == O_WRONLY || (flags & O_ACCMODE) == O_RDWR) user.writing = true;
    } else if (line.rfind("lock:", 0) == 0 && line.find("FLOCK") == std::string::npos) {
      user.locking = true;
    }
  }
}

}  // namespace

std::vector<FileUser> UsersOfFile(std::uint64_t device, std::uint64_t inode) {
  const FileKey wanted{device, inode};
  const int self = static_cast<int>(getpid());
  std::vector<FileKey> ours;
  if (auto key = KeyOf("/proc/self/exe")) ours.push_back(*key);
  if (!ProgramFolder().empty())
    if (auto key = KeyOf(ProgramFolder() + "/vorlcmd")) ours.push_back(*key);
  std::vector<FileUser> users;
  DIR* processes = opendir("/proc");
  if (!processes) return users;
  while (dirent* process = readdir(processes)) {
    if (!IsNumber(process->d_name)) continue;
    int pid = std::atoi(process->d_name);
    if (pid == self) continue;
    std::string base = std::string("/proc/") + process->d_name;
    DIR* descriptors = opendir((base + "/fd").c_str());
    if (!descriptors) continue;  // gone, or not ours to see
    std::optional<FileUser> user;
    while (dirent* descriptor = readdir(descriptors)) {
      if (!IsNumber(descriptor->d_name)) continue;
      struct stat info {};
      // Without AT_SYMLINK_NOFOLLOW this reaches the open file itself, even if its name has been
      // deleted.
      if (fstatat(dirfd(descriptors), descriptor->d_name, &info, 0) != 0 ||
          !(FileKey{static_cast<std::uint64_t>(info.st_dev),
                    static_cast<std::uint64_t>(info.st_ino)} == wanted))
        continue;
      // Made at the first match and kept for the later ones, so `writing` and `locking` hold if
      // one descriptor has them.
      if (!user) user.emplace();
      ReadFdInfo(base + "/fdinfo/" + descriptor->d_name, *user);
    }
    closedir(descriptors);
    // Tested after closedir, so that skipping a process leaks no directory handle.
    if (!user || DescendsFrom(pid, self)) continue;
    user->pid = pid;
    user->name = Slurp(base + "/comm");
    if (!user->name.empty() && user->name.back() == '\n') user->name.pop_back();
    if (std::optional<FileKey> program = KeyOf(base + "/exe"))
      for (const FileKey& our : ours) user->oneOfOurs |= *program == our;
    users.push_back(std::move(*user));
  }
  closedir(processes);
  return users;
}

}  // namespace process
