#include "process/file_users.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>

#include "process/program_folder.h"

namespace process {

namespace {

// An inode number is unique only within its device, so both are compared.
struct FileKey {
  std::uint64_t device = 0, inode = 0;
  bool operator==(const FileKey&) const = default;
};

FileKey KeyOf(const struct stat& info) {
  return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

std::optional<FileKey> KeyOf(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return std::nullopt;
  return KeyOf(info);
}

// The next blank-separated word of `text`, taken off its front; "" when there is none.
std::string_view NextWord(std::string_view& text) {
  constexpr std::string_view kBlanks = " \t\n\v\f\r";
  std::size_t start = text.find_first_not_of(kBlanks);
  if (start == std::string_view::npos) return text = {};
  std::size_t end = std::min(text.find_first_of(kBlanks, start), text.size());
  std::string_view word = text.substr(start, end - start);
  text.remove_prefix(end);
  return word;
}

// The next line of `text`, without its newline, taken off its front.
std::string_view NextLine(std::string_view& text) {
  std::size_t end = std::min(text.find('\n'), text.size());
  std::string_view line = text.substr(0, end);
  text.remove_prefix(std::min(end + 1, text.size()));
  return line;
}

// The number `word` begins with; 0 where it begins with none.
template <class Number>
Number NumberIn(std::string_view word, int base = 10) {
  Number number = 0;
  if (std::from_chars(word.data(), word.data() + word.size(), number, base).ec != std::errc())
    return 0;
  return number;
}

bool IsNumber(const char* text) {
  if (!*text) return false;
  for (; *text; ++text)
    if (*text < '0' || *text > '9') return false;
  return true;
}

// A small file of /proc read whole, or as much of it as there was: a process may end while
// it is read.
std::string Slurp(int folder, const char* path) {
  std::string text;
  int file = openat(folder, path, O_RDONLY | O_CLOEXEC);
  if (file < 0) return text;
  char buffer[4096];
  for (ssize_t got; (got = read(file, buffer, sizeof buffer)) > 0;)
    text.append(buffer, static_cast<std::size_t>(got));
  close(file);
  return text;
}

std::string Slurp(const std::string& path) {
  return Slurp(AT_FDCWD, path.c_str());
}

// "PID/leaf" in `out`, which holds any pid and leaf this file names.
const char* PidPath(char (&out)[64], int pid, const char* leaf) {
  char* end = std::to_chars(out, out + 24, pid).ptr;
  *end++ = '/';
  std::size_t length = std::min(std::strlen(leaf), sizeof out - 25);
  std::memcpy(end, leaf, length);
  end[length] = '\0';
  return out;
}

int ParentOf(int proc, int pid) {
  // "pid (name) state ppid ...": the name may hold blanks and parentheses.
  char path[64];
  std::string stat = Slurp(proc, PidPath(path, pid, "stat"));
  std::size_t close = stat.rfind(')');
  if (close == std::string::npos) return 0;
  std::string_view rest = std::string_view(stat).substr(close + 1);
  NextWord(rest);  // the state
  return NumberIn<int>(NextWord(rest));
}

bool DescendsFrom(int proc, int pid, int ancestor) {
  for (int step = 0; pid > 1 && step < 64; ++step) {
    pid = ParentOf(proc, pid);
    if (pid == ancestor) return true;
  }
  return false;
}

// The fdinfo of one descriptor: whether it writes and whether it holds an fcntl lock.
void ReadFdInfo(std::string_view text, FileUser& user) {
  while (!text.empty()) {
    std::string_view line = NextLine(text);
    if (line.starts_with("flags:")) {
      line.remove_prefix(6);
      long flags = NumberIn<long>(NextWord(line), 8);
      if ((flags & O_ACCMODE) == O_WRONLY || (flags & O_ACCMODE) == O_RDWR) user.writing = true;
    } else if (line.starts_with("lock:") && line.find("FLOCK") == std::string_view::npos) {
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

std::string CommandName(int proc, int pid) {
  char path[64];
  std::string name = Slurp(proc, PidPath(path, pid, "comm"));
  if (!name.empty() && name.back() == '\n') name.pop_back();
  return name;
}

// The entries of an open folder, a buffer's worth at a time, each name given to `each` until
// it returns false. The names stay in the buffer: nothing is allocated for them.
constexpr std::size_t kListing = 32 * 1024;
constexpr std::size_t kLargestEntry = offsetof(dirent64, d_name) + 256;

template <class Each>
void ListFolder(int folder, char* buffer, Each each, std::size_t expected = 0) {
  std::size_t seen = 0;
  for (;;) {
    long got = getdents64(folder, buffer, kListing);
    if (got <= 0) return;
    for (long at = 0; at < got;) {
      const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
      at += entry->d_reclen;
      if (!IsNumber(entry->d_name)) continue;
      ++seen;
      if (!each(entry->d_name)) return;
    }
    // The kernel fills the buffer while it has descriptors to list: one left with room to
    // spare, and as many as the folder counted, was the last. A descriptor opened after that
    // is one opened after the look.
    if (expected > 0 && seen >= expected &&
        static_cast<std::size_t>(got) + kLargestEntry <= kListing)
      return;
  }
}

// Since Linux 6.2 a process's descriptor folder gives their count as its size, so that a
// kernel thread (none) is passed over without being listed: most of the processes a machine
// has. Seen in our own folder, which has some; where it isn't, each one is listed.
bool CountsDescriptors(int proc) {
  struct stat info {};
  return fstatat(proc, "self/fd", &info, 0) == 0 && info.st_size > 0;
}

}  // namespace

std::string ProgramOf(int pid, const std::string& proc) {
  int folder = open(proc.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return "";
  std::string name = CommandName(folder, pid);
  close(folder);
  return name;
}

bool RunsOneOfOurs(int pid, const std::string& proc) {
  std::optional<FileKey> program = KeyOf(proc + "/" + std::to_string(pid) + "/exe");
  if (!program) return false;
  for (const FileKey& our : OurPrograms())
    if (*program == our) return true;
  return false;
}

bool AncestorOfThisProcess(int pid) {
  if (pid <= 1) return false;
  int proc = open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (proc < 0) return false;
  bool ancestor = DescendsFrom(proc, static_cast<int>(getpid()), pid);
  close(proc);
  return ancestor;
}

std::vector<FileUser> UsersOfFile(std::uint64_t device, std::uint64_t inode,
                                  const std::string& proc) {
  const FileKey wanted{device, inode};
  const int self = static_cast<int>(getpid());
  std::vector<FileUser> users;
  int table = open(proc.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (table < 0) return users;
  const bool counted = CountsDescriptors(table);
  std::unique_ptr<char[]> buffers(new char[2 * kListing]);
  std::optional<std::vector<FileKey>> ours;  // read for the first user found
  std::vector<int> matches;
  char path[64];
  ListFolder(table, buffers.get(), [&](const char* name) {
    int pid = 0;
    std::from_chars(name, name + std::strlen(name), pid);
    if (pid == self) return true;
    PidPath(path, pid, "fd");
    std::size_t descriptors = 0;
    if (counted) {
      struct stat folder {};
      if (fstatat(table, path, &folder, 0) != 0 || folder.st_size == 0) return true;
      descriptors = static_cast<std::size_t>(folder.st_size);
    }
    int listing = openat(table, path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0) return true;  // gone, or not ours to see
    matches.clear();
    ListFolder(
        listing, buffers.get() + kListing,
        [&](const char* descriptor) {
          struct stat info {};
          if (fstatat(listing, descriptor, &info, 0) != 0)
            // The kernel lets a process's descriptors be read all or none: one refused is
            // all refused. One that fails otherwise was closed while it was listed.
            return errno != EACCES;
          if (KeyOf(info) == wanted) matches.push_back(std::atoi(descriptor));
          return true;
        },
        descriptors);
    close(listing);
    if (matches.empty() || DescendsFrom(table, pid, self)) return true;
    FileUser& user = users.emplace_back();
    for (int descriptor : matches) {
      char info[64];
      std::snprintf(info, sizeof info, "%d/fdinfo/%d", pid, descriptor);
      ReadFdInfo(Slurp(table, info), user);
    }
    user.pid = pid;
    user.name = CommandName(table, pid);
    // The kernel lets go of a process's program before its descriptors as it ends: one whose
    // descriptors can be read and whose program can't is ending.
    struct stat program {};
    if (fstatat(table, PidPath(path, pid, "exe"), &program, 0) == 0) {
      if (!ours) ours = OurPrograms();
      for (const FileKey& our : *ours) user.oneOfOurs |= KeyOf(program) == our;
    } else {
      user.ending = true;
    }
    return true;
  });
  close(table);
  return users;
}

bool OpenNowhere(const std::string& path, std::uint64_t device, std::uint64_t inode) {
  // Read-only on purpose: the lease is granted when the file's counts of opens for writing and
  // for reading are the holder's own, and a kernel without IMA keeps no count of readers. So
  // a lease taken read-only is always refused there, where one taken read-write would be
  // granted past another reader.
  int handle = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (handle < 0) return false;
  struct stat info {};
  // An open by another while it is up breaks it; that signal's default is to ignore it.
  bool alone = fstat(handle, &info) == 0 && KeyOf(info) == FileKey{device, inode} &&
               fcntl(handle, F_SETSIG, SIGURG) == 0 && fcntl(handle, F_SETLEASE, F_WRLCK) == 0;
  if (alone) fcntl(handle, F_SETLEASE, F_UNLCK);
  close(handle);
  return alone;
}

std::vector<FileLock> LocksInTable(std::string_view table, std::uint64_t device,
                                   std::uint64_t inode) {
  // "1: FLOCK  ADVISORY  WRITE 4711 fe:00:1234 0 EOF"; a waiter's line has "->" after the number.
  char wanted[64];
  std::snprintf(wanted, sizeof wanted, "%02x:%02x:%llu", major(static_cast<dev_t>(device)),
                minor(static_cast<dev_t>(device)), static_cast<unsigned long long>(inode));
  std::vector<FileLock> locks;
  while (!table.empty()) {
    std::string_view line = NextLine(table);
    NextWord(line);  // its number
    std::string_view kind = NextWord(line);
    if (kind.empty() || kind == "->") continue;
    NextWord(line);  // the mode
    std::string_view access = NextWord(line), pid = NextWord(line);
    if (NextWord(line) != wanted) continue;
    FileLock lock;
    lock.flock = kind == "FLOCK";
    lock.writing = access == "WRITE";
    lock.pid = std::max(0, NumberIn<int>(pid));  // an OFD lock may show -1
    locks.push_back(lock);
  }
  return locks;
}

std::vector<FileLock> LocksOnFile(std::uint64_t device, std::uint64_t inode) {
  return LocksInTable(Slurp("/proc/locks"), device, inode);
}

}  // namespace process
