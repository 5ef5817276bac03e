#include "process/file_users.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>

#include "process/program_folder.h"

namespace process {

namespace {

struct FileKey {
  std::uint64_t device = 0, inode = 0;
  bool operator==(const FileKey&) const = default;
};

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

std::string Slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

int ParentOf(const std::string& proc, int pid) {
  // "pid (name) state ppid ...": the name may hold blanks and parentheses.
  std::string stat = Slurp(proc + "/" + std::to_string(pid) + "/stat");
  std::size_t close = stat.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream rest(stat.substr(close + 1));
  std::string state;
  int parent = 0;
  rest >> state >> parent;
  return parent;
}

bool DescendsFrom(const std::string& proc, int pid, int ancestor) {
  for (int step = 0; pid > 1 && step < 64; ++step) {
    pid = ParentOf(proc, pid);
    if (pid == ancestor) return true;
  }
  return false;
}

// The fdinfo of one descriptor: whether it writes and whether it holds an fcntl lock.
void ReadFdInfo(const std::string& path, FileUser& user) {
  std::istringstream lines(Slurp(path));
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("flags:", 0) == 0) {
      long flags = std::strtol(line.c_str() + 6, nullptr, 8);
      if ((flags & O_ACCMODE) == O_WRONLY || (flags & O_ACCMODE) == O_RDWR) user.writing = true;
    } else if (line.rfind("lock:", 0) == 0 && line.find("FLOCK") == std::string::npos) {
      user.locking = true;
    }
  }
}

// The programs that are ours: this one, and the program and interpreter beside it. Where the
// host keeps no record of this program's file, no other process's is read either.
std::vector<FileKey> OurPrograms() {
  std::vector<FileKey> ours;
  if (auto key = KeyOf("/proc/self/exe")) ours.push_back(*key);
  if (const std::string folder = FindProgramFolder(nullptr); !folder.empty())
    for (const char* program : {"/vorlcmd", "/vorlset"})
      if (auto key = KeyOf(folder + program)) ours.push_back(*key);
  return ours;
}

std::string CommandName(const std::string& base) {
  std::string name = Slurp(base + "/comm");
  if (!name.empty() && name.back() == '\n') name.pop_back();
  return name;
}

// Since Linux 6.2 a process's descriptor folder gives their count as its size, so that a
// kernel thread (none) is passed over without being listed: most of the processes a machine
// has. Seen in our own folder, which has some; where it isn't, each one is listed.
bool CountsDescriptors(const std::string& proc) {
  struct stat info {};
  return stat((proc + "/self/fd").c_str(), &info) == 0 && info.st_size > 0;
}

}  // namespace

std::string ProgramOf(int pid, const std::string& proc) {
  return CommandName(proc + "/" + std::to_string(pid));
}

bool RunsOneOfOurs(int pid, const std::string& proc) {
  std::optional<FileKey> program = KeyOf(proc + "/" + std::to_string(pid) + "/exe");
  if (!program) return false;
  for (const FileKey& our : OurPrograms())
    if (*program == our) return true;
  return false;
}

bool AncestorOfThisProcess(int pid) {
  return pid > 1 && DescendsFrom("/proc", static_cast<int>(getpid()), pid);
}

std::vector<FileUser> UsersOfFile(std::uint64_t device, std::uint64_t inode,
                                  const std::string& proc) {
  const FileKey wanted{device, inode};
  const int self = static_cast<int>(getpid());
  const std::vector<FileKey> ours = OurPrograms();
  std::vector<FileUser> users;
  const bool counted = CountsDescriptors(proc);
  DIR* processes = opendir(proc.c_str());
  if (!processes) return users;
  while (dirent* process = readdir(processes)) {
    if (!IsNumber(process->d_name)) continue;
    int pid = std::atoi(process->d_name);
    if (pid == self) continue;
    std::string base = proc + "/" + process->d_name;
    struct stat folder {};
    if (counted &&
        fstatat(dirfd(processes), (std::string(process->d_name) + "/fd").c_str(), &folder, 0) ==
            0 &&
        folder.st_size == 0)
      continue;
    DIR* descriptors = opendir((base + "/fd").c_str());
    if (!descriptors) continue;  // gone, or not ours to see
    std::optional<FileUser> user;
    while (dirent* descriptor = readdir(descriptors)) {
      if (!IsNumber(descriptor->d_name)) continue;
      struct stat info {};
      if (fstatat(dirfd(descriptors), descriptor->d_name, &info, 0) != 0 ||
          !(FileKey{static_cast<std::uint64_t>(info.st_dev),
                    static_cast<std::uint64_t>(info.st_ino)} == wanted))
        continue;
      if (!user) user.emplace();
      ReadFdInfo(base + "/fdinfo/" + descriptor->d_name, *user);
    }
    closedir(descriptors);
    if (!user || DescendsFrom(proc, pid, self)) continue;
    user->pid = pid;
    user->name = CommandName(base);
    // The kernel lets go of a process's program before its descriptors as it ends: one whose
    // descriptors can be read and whose program can't is ending.
    if (std::optional<FileKey> program = KeyOf(base + "/exe")) {
      for (const FileKey& our : ours) user->oneOfOurs |= *program == our;
    } else {
      user->ending = true;
    }
    users.push_back(std::move(*user));
  }
  closedir(processes);
  return users;
}

std::vector<FileLock> LocksInTable(std::string_view table, std::uint64_t device,
                                   std::uint64_t inode) {
  // "1: FLOCK  ADVISORY  WRITE 4711 fe:00:1234 0 EOF"; a waiter's line has "->" after the number.
  char wanted[64];
  std::snprintf(wanted, sizeof wanted, "%02x:%02x:%llu", major(static_cast<dev_t>(device)),
                minor(static_cast<dev_t>(device)), static_cast<unsigned long long>(inode));
  std::vector<FileLock> locks;
  std::istringstream lines{std::string(table)};
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string number, kind, mode, access, pid, file;
    if (!(fields >> number >> kind) || kind == "->") continue;
    if (!(fields >> mode >> access >> pid >> file) || file != wanted) continue;
    FileLock lock;
    lock.flock = kind == "FLOCK";
    lock.writing = access == "WRITE";
    lock.pid = std::max(0, std::atoi(pid.c_str()));  // an OFD lock may show -1
    locks.push_back(lock);
  }
  return locks;
}

std::vector<FileLock> LocksOnFile(std::uint64_t device, std::uint64_t inode) {
  return LocksInTable(Slurp("/proc/locks"), device, inode);
}

}  // namespace process
