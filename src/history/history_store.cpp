/*
 * Keeps the history's folder: records of runs in "runs", file contents named by their digest in
 * "contents", unfinished files in "tmp", and the lock file "hold". prepare makes the folders that
 * the other methods rely on. Records are written in "tmp" and renamed into place, so a reader
 * finds a whole record or none. RecordText and ParseRecord are the two directions of one line
 * format, which runs reads back and forget rewrites. A run has a ".run" record and, once it has
 * ended, an ".end" record that supplies the files' states afterwards.
 */
#include "history/history_store.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <sstream>

#include "dos/byte_text.h"
#include "dos/host_handle.h"
#include "dos/write_all.h"
#include "history/host_files.h"

namespace history {

namespace {

constexpr std::string_view kFirstLine = "vorlane-history 1";

// Bytes that would part a line's fields, and '%', as %XX.
std::string Escaped(std::string_view text) {
  // A space inside a value would split it in two when the line is read: "MY FILE" is written as
  // "MY%20FILE".
  std::string out =
      dos::PercentEscaped(text, [](unsigned char c) { return c <= 0x20 || c >= 0x7F; });
  return out.empty() ? "%" : out;  // a lone '%' is the empty text
}

bool Unescaped(std::string_view text, std::string& out) {
  std::optional<std::string> unescaped = dos::PercentUnescaped(text == "%" ? "" : text);
  out = unescaped.value_or("");
  return unescaped.has_value();
}

// Keeps empty fields: "a " gives "a" and "", so a stray space changes the count and ParseRecord
// refuses the line. An empty line gives one empty field, which is why fields[0] can be read
// without a check.
std::vector<std::string_view> Fields(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  while (start <= line.size()) {
    std::size_t end = line.find(' ', start);
    if (end == std::string_view::npos) end = line.size();
    fields.push_back(line.substr(start, end - start));
    start = end + 1;
  }
  return fields;
}

// Exactly 64 lower-case hex digits. The names joined to the contents path are held to this form,
// so they contain no slash or dot.
bool IsDigest(std::string_view text) {
  return text.size() == 64 && text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

bool MakeFolder(const std::string& folder, std::string& problem) {
  if (mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST) {
    // EEXIST also comes back for a plain file of that name, so what is there must prove to be a
    // folder; a link to a folder will do.
    struct stat info {};
    if (stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return true;
    problem = folder + ": " + Why(ENOTDIR);
    return false;
  }
  problem = folder + ": " + Why(errno);
  return false;
}

// Makes the folder and those on its way.
bool MakeFolders(const std::string& folder, std::string& problem) {
  // The search starts at 1 to skip a leading slash: "/a/b/c" makes "/a" and "/a/b" here, and
  // MakeFolder makes the last one.
  for (std::size_t slash = folder.find('/', 1); slash != std::string::npos;
       slash = folder.find('/', slash + 1))
    if (std::string part = folder.substr(0, slash); !part.empty())
      if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) break;  // MakeFolder says why
  return MakeFolder(folder, problem);
}

// Temporary files that a killed run left behind.
void RemoveLeftTemporaries(const std::string& folder) {
  DIR* listing = opendir(folder.c_str());
  if (!listing) return;
  while (dirent* entry = readdir(listing)) {
    std::string_view name = entry->d_name;
    if (name.substr(0, kTemporaryPrefix.size()) != kTemporaryPrefix) continue;
    long pid = std::strtol(std::string(name.substr(kTemporaryPrefix.size())).c_str(), nullptr, 10);
    // Signal 0 only asks whether the process exists. Only ESRCH proves it gone; a refusal for lack
    // of rights means that it lives, and its file stays. A number that is not positive is caught
    // first, as kill would take it for a process group.
    if (pid <= 0 || (kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH))
      unlink((folder + "/" + std::string(name)).c_str());
  }
  closedir(listing);
}

class FileSource : public dos::ByteSource {
 public:
  explicit FileSource(dos::Handle handle) : handle_(std::move(handle)) {}
  dos::ReadResult read(unsigned char* buffer, std::size_t size) override {
    for (;;) {
      ssize_t got = ::read(handle_.get(), buffer, size);
      if (got >= 0) return {dos::FileError::None, static_cast<std::size_t>(got)};
      // A signal during the read is no fault, so the read is tried again; a count of 0 is the end
      // of the file.
      if (errno != EINTR) return {dos::FileError::DeviceFault};
    }
  }

 private:
  dos::Handle handle_;
};

bool ReadText(const std::string& path, std::string& text) {
  dos::Handle handle(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!handle) return false;
  FileSource source(std::move(handle));
  unsigned char buffer[4096];
  text.clear();
  for (;;) {
    dos::ReadResult got = source.read(buffer, sizeof buffer);
    if (got.code != dos::FileError::None) return false;
    if (got.value == 0) return true;
    text.append(reinterpret_cast<const char*>(buffer), got.value);
  }
}

}  // namespace

// The first variable that serves decides. VORLANE_HISTORY is taken as it stands unless empty, with
// "off" turning the history off; the other two count only as absolute paths.
Location HistoryLocation() {
  Location where;
  if (const char* named = std::getenv("VORLANE_HISTORY"); named && *named) {
    where.off = std::string_view(named) == "off";
    if (!where.off) where.folder = named;
    return where;
  }
  if (const char* state = std::getenv("XDG_STATE_HOME"); state && state[0] == '/') {
    where.folder = std::string(state) + "/vorlane";
  } else if (const char* home = std::getenv("HOME"); home && home[0] == '/') {
    where.folder = std::string(home) + "/.local/state/vorlane";
  } else {
    where.problem = "neither VORLANE_HISTORY, XDG_STATE_HOME nor HOME names a folder";
  }
  return where;
}

std::string NewRunId(std::int64_t& seconds) {
  auto now = std::chrono::system_clock::now().time_since_epoch();
  auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(now).count();
  seconds = static_cast<std::int64_t>(nanoseconds / 1000000000);
  char id[48];
  // Padding with zeros makes the order of the texts the order in time, which the sort in runs
  // relies on; the process number parts runs begun at the same moment. 1500000000000000000 ns in
  // process 42 gives "01500000000000000000-0000000042", and `seconds` is 1500000000.
  std::snprintf(id, sizeof id, "%020lld-%010d", static_cast<long long>(nanoseconds),
                static_cast<int>(getpid()));
  return id;
}

bool Store::prepare(std::string& problem) const {
  if (!MakeFolders(folder_, problem)) return false;
  for (const char* part : {"/contents", "/runs", "/tmp"})
    if (!MakeFolder(folder_ + part, problem)) return false;
  // Temporaries are made apart, so that this look costs nothing however long the history.
  RemoveLeftTemporaries(folder_ + "/tmp");
  return true;
}

bool Store::writeWhole(const std::string& name, const std::string& text, bool flushed,
                       std::string& problem) const {
  FileSizeSignalIgnored sizeLimitSaid;
  std::string folder = folder_ + "/runs";
  std::string temporary = folder_ + "/tmp/" + TemporaryName();
  // O_EXCL makes the open fail rather than write into a file that is already there.
  dos::Handle handle(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (!handle) {
    problem = folder_ + "/tmp: " + Why(errno);
    return false;
  }
  // The text is flushed before the rename, so that after a crash the final name does not stand for
  // content that never reached the disk. The problem is put together before unlink, which may
  // change errno.
  if (!WriteAll(handle.get(), text) || (flushed && fsync(handle.get()) != 0)) {
    problem = folder + ": " + Why(errno);
    unlink(temporary.c_str());
    return false;
  }
  handle.reset();
  if (rename(temporary.c_str(), (folder + "/" + name).c_str()) != 0) {
    problem = folder + ": " + Why(errno);
    unlink(temporary.c_str());
    return false;
  }
  // The rename is a change to the folder, so the folder needs a flush of its own before the new
  // name is sure to last.
  return !flushed || FlushFolder(folder, problem);
}

bool Store::writeEnd(const RunRecord& record, std::string& problem) const {
  // Not flushed: should the end record be lost, runs still lists the run, only as not ended.
  return writeWhole(record.id + ".end", RecordText(record, true), false, problem);
}

HistoryHold::~HistoryHold() {
  // Closing the descriptor gives up the lock.
  if (handle_ >= 0) ::close(handle_);
}

// Waits until the lock is free: shared holds go together, while one taken `alone` shuts out all
// others. On failure the handle is -1 and `problem` is set.
HistoryHold Store::hold(bool alone, std::string& problem) const {
  HistoryHold held;
  std::string name = folder_ + "/hold";
  held.handle_ = ::open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (held.handle_ < 0) {
    problem = name + ": " + Why(errno);
    return held;
  }
  int result;
  // A signal can break off the wait without the lock being taken, so it is asked for again.
  while ((result = flock(held.handle_, alone ? LOCK_EX : LOCK_SH)) != 0 && errno == EINTR) {
  }
  if (result != 0) {
    problem = name + ": " + Why(errno);
    ::close(held.handle_);
    held.handle_ = -1;
  }
  return held;
}

RunList Store::runs() const {
  std::vector<std::string> ids;
  std::string folder = folder_ + "/runs";
  if (DIR* listing = opendir(folder.c_str())) {
    while (dirent* entry = readdir(listing)) {
      std::string_view name = entry->d_name;
      if (name.size() > 4 && name.substr(name.size() - 4) == ".run" && name[0] != '.')
        ids.emplace_back(name.substr(0, name.size() - 4));
    }
    closedir(listing);
  }
  std::sort(ids.begin(), ids.end());
  RunList list;
  for (const std::string& id : ids) {
    RunRecord record;
    std::string text, path = folder + "/" + id + ".run";
    // The id inside must match the file's name, so a record copied or renamed to another name is
    // listed as unreadable.
    if (!ReadText(path, text) || !ParseRecord(text, record, false) || record.id != id) {
      list.unreadable.push_back(path);
      continue;
    }
    RunRecord end;
    // A missing or damaged end record does not spoil the run: it stays listed with `ended` false.
    // From a good one only the `after` states are taken.
    if (ReadText(folder + "/" + id + ".end", text) && ParseRecord(text, end, true) &&
        end.id == id) {
      record.ended = true;
      record.after = std::move(end.after);
    }
    list.records.push_back(std::move(record));
  }
  return list;
}

// Leaves a marked record in the run's place, still with its `before` states. The mark is written
// and flushed before the end record goes, so a stop between the two still leaves the run
// forgotten. An end record that never existed is no failure.
bool Store::forget(const RunRecord& record, std::string& problem) const {
  RunRecord place = record;
  place.forgotten = true;
  place.ended = false;
  place.after.clear();
  if (!writeWhole(record.id + ".run", RecordText(place, false), true, problem)) return false;
  std::string end = folder_ + "/runs/" + record.id + ".end";
  if (unlink(end.c_str()) != 0 && errno != ENOENT) {
    problem = end + ": " + Why(errno);
    return false;
  }
  return true;
}

// Deletes each content that no record in `records` names, so a run left out of the list loses its
// contents. Forgotten records protect nothing, which is how forgetting a run frees space.
std::uint64_t Store::removeContentsNotNamed(const std::vector<RunRecord>& records) const {
  std::vector<std::string> named;
  for (const RunRecord& record : records) {
    if (record.forgotten) continue;
    // Missing files add empty digests here; they do no harm, as IsDigest refuses an empty name
    // below.
    for (const auto* files : {&record.before, &record.after})
      for (const FileState& file : *files) named.push_back(file.digest);
  }
  std::sort(named.begin(), named.end());
  std::uint64_t freed = 0;
  std::string folder = folder_ + "/contents";
  DIR* listing = opendir(folder.c_str());
  if (!listing) return 0;
  while (dirent* entry = readdir(listing)) {
    std::string name = entry->d_name;
    // Entries whose names are not digests are left alone. The binary search needs the sort above.
    if (!IsDigest(name) || std::binary_search(named.begin(), named.end(), name)) continue;
    struct stat info {};
    std::string path = folder + "/" + name;
    // The size is taken before the unlink but counted only once the file is gone.
    if (stat(path.c_str(), &info) == 0 && unlink(path.c_str()) == 0)
      freed += static_cast<std::uint64_t>(info.st_size);
  }
  closedir(listing);
  return freed;
}

std::unique_ptr<dos::ByteSource> Store::open(const std::string& digest) const {
  // The empty digest of a missing file ends here too, so null means either no such content or one
  // that could not be opened.
  if (!IsDigest(digest)) return nullptr;
  dos::Handle handle(::open((folder_ + "/contents/" + digest).c_str(), O_RDONLY | O_CLOEXEC));
  if (!handle) return nullptr;
  return std::make_unique<FileSource>(std::move(handle));
}

std::string RecordText(const RunRecord& record, bool after) {
  std::string text = std::string(kFirstLine) + "\n";
  text += "id " + record.id + "\n";
  text += "time " + std::to_string(record.time) + "\n";
  text += "command " + Escaped(record.commandLine) + "\n";
  if (!record.step.empty()) text += "step " + Escaped(record.step) + "\n";
  if (record.forgotten) text += "forgotten\n";
  // One line for each file, with '-' for the digest of a missing one: "before - DRIVE A.TXT
  // C:\A.TXT" has the five fields that ParseRecord asks for.
  for (const FileState& file : after ? record.after : record.before)
    text += std::string(after ? "after " : "before ") +
            (file.digest.empty() ? std::string("-") : file.digest) + " " + Escaped(file.drive) +
            " " + Escaped(file.path) + " " + Escaped(file.shown) + "\n";
  text += "end\n";
  return text;
}

// Strict: an unknown key, a wrong number of fields or a line after "end" refuses the whole record.
// `record` may be partly filled when this returns false.
bool ParseRecord(const std::string& text, RunRecord& record, bool after) {
  std::istringstream lines(text);
  std::string line;
  if (!std::getline(lines, line) || line != kFirstLine) return false;
  // getline would also take a last line "end" that lacks its line feed, so the ending is checked
  // on the text itself; a record cut short fails here.
  if (text.size() < 5 || text.compare(text.size() - 5, 5, "\nend\n") != 0) return false;
  record = RunRecord();
  bool ended = false;
  while (std::getline(lines, line)) {
    if (ended) return false;  // nothing after the end
    std::vector<std::string_view> fields = Fields(line);
    std::string_view key = fields[0];
    if (key == "end" && fields.size() == 1) {
      ended = true;
    } else if (key == "id" && fields.size() == 2) {
      record.id = fields[1];
    } else if (key == "time" && fields.size() == 2) {
      char* stop = nullptr;
      std::string number(fields[1]);
      record.time = std::strtoll(number.c_str(), &stop, 10);
      // `stop` must have reached the end of the number, so "12x" is refused.
      if (number.empty() || *stop != '\0') return false;
    } else if (key == "command" && fields.size() == 2) {
      if (!Unescaped(fields[1], record.commandLine)) return false;
    } else if (key == "step" && fields.size() == 2) {
      if (!Unescaped(fields[1], record.step)) return false;
    } else if (key == "forgotten" && fields.size() == 1) {
      record.forgotten = true;
    } else if (key == (after ? "after" : "before") && fields.size() == 5) {
      FileState file;
      if (fields[1] != "-") {
        if (!IsDigest(fields[1])) return false;
        file.digest = fields[1];
      }
      if (!Unescaped(fields[2], file.drive) || !Unescaped(fields[3], file.path) ||
          !Unescaped(fields[4], file.shown))
        return false;
      (after ? record.after : record.before).push_back(std::move(file));
    } else {
      return false;
    }
  }
  return ended && !record.id.empty();
}

}  // namespace history
