#include "history/run_begin.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "dos/write_all.h"
#include "history/host_files.h"
#include "history/sha256.h"

namespace history {

namespace {

// Each read asks for at least a block, which a drive reads straight into the buffer; a file
// of up to a block is read whole before anything is written.
constexpr std::size_t kBlockSize = 65536;
constexpr std::size_t kBufferSize = 2 * kBlockSize;

bool Exists(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0;
}

// Held alone by whoever places contents or trusts what it found there. It is not empty while
// contents are placed and their folder not yet flushed: a writer cut short leaves it so, and
// the next run then flushes that folder before it names what it found.
class PlacingMark {
 public:
  explicit PlacingMark(const std::string& history, std::string& problem)
      : path_(history + "/placing"),
        handle_(::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
    int result = -1;
    if (handle_)
      while ((result = flock(handle_.get(), LOCK_EX)) != 0 && errno == EINTR) {
      }
    if (result != 0) problem = path_ + ": " + Why(errno);
  }
  bool cutShortBefore() const {
    struct stat info {};
    return fstat(handle_.get(), &info) != 0 || info.st_size > 0;
  }
  bool set(bool placing, std::string& problem) {
    if (ftruncate(handle_.get(), placing ? 1 : 0) == 0) return true;
    problem = path_ + ": " + Why(errno);
    return false;
  }

 private:
  std::string path_;
  dos::Handle handle_;
};

}  // namespace

RunBegin::RunBegin(const Store& store)
    : store_(store), buffer_(std::make_unique_for_overwrite<unsigned char[]>(kBufferSize)) {}

RunBegin::~RunBegin() {
  for (const Pending& pending : pending_) unlink(pending.temporary.c_str());
}

std::string RunBegin::keep(dos::ByteSource& source, std::string& problem) {
  std::string folder = store_.folder() + "/contents";
  unsigned char* buffer = buffer_.get();
  auto known = [&](const std::string& digest) {
    return std::any_of(pending_.begin(), pending_.end(),
                       [&](const Pending& pending) { return pending.digest == digest; }) ||
           Exists(folder + "/" + digest);
  };
  // A file that fits in the buffer is digested first: one kept before costs no file made and
  // removed again.
  std::size_t held = 0;
  bool whole = false;
  while (kBufferSize - held >= kBlockSize) {
    dos::ReadResult got = source.read(buffer + held, kBufferSize - held);
    if (got.code != dos::FileError::None) {
      problem = "the file could not be read";
      return "";
    }
    if (got.value == 0) {
      whole = true;
      break;
    }
    held += got.value;
  }
  Sha256 digest;
  digest.add(buffer, held);
  if (whole) {
    std::string name = Sha256(digest).hex();
    if (known(name)) return name;
  }
  Pending pending;
  pending.temporary = store_.folder() + "/tmp/" + TemporaryName();
  pending.handle =
      dos::Handle(::open(pending.temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (!pending.handle) {
    problem = store_.folder() + "/tmp: " + Why(errno);
    return "";
  }
  auto fail = [&](std::string why) {
    problem = std::move(why);
    unlink(pending.temporary.c_str());
    return std::string();
  };
  auto put = [&](std::size_t size) {
    return WriteAll(pending.handle.get(),
                    std::string_view(reinterpret_cast<const char*>(buffer), size));
  };
  if (!put(held)) return fail(folder + ": " + Why(errno));
  while (!whole) {
    dos::ReadResult got = source.read(buffer, kBufferSize);
    if (got.code != dos::FileError::None) return fail("the file could not be read");
    if (got.value == 0) break;
    digest.add(buffer, got.value);
    if (!put(got.value)) return fail(folder + ": " + Why(errno));
  }
  pending.digest = digest.hex();
  if (known(pending.digest)) {
    unlink(pending.temporary.c_str());  // the same content, kept by an earlier run or this one
    return pending.digest;
  }
  pending_.push_back(std::move(pending));
  return pending_.back().digest;
}

bool RunBegin::placeContents(std::string& problem) {
  std::string folder = store_.folder() + "/contents";
  // The data first, all of it, so that the host writes it out in one go.
  for (const Pending& pending : pending_)
    if (fsync(pending.handle.get()) != 0) {
      problem = folder + ": " + Why(errno);
      return false;
    }
  PlacingMark mark(store_.folder(), problem);
  if (!problem.empty()) return false;
  bool flush = mark.cutShortBefore();
  if (!pending_.empty()) {
    if (!mark.set(true, problem)) return false;
    flush = true;
  }
  for (Pending& pending : pending_) {
    pending.handle.reset();
    std::string kept = folder + "/" + pending.digest;
    if (rename(pending.temporary.c_str(), kept.c_str()) != 0) {
      problem = folder + ": " + Why(errno);
      return false;
    }
    pending.temporary.clear();
  }
  pending_.clear();
  if (!flush) return true;
  return FlushFolder(folder, problem) && mark.set(false, problem);
}

bool RunBegin::write(const RunRecord& record, std::string& problem) {
  std::string folder = store_.folder() + "/runs";
  std::string temporary = store_.folder() + "/tmp/" + TemporaryName();
  dos::Handle handle(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (!handle) {
    problem = store_.folder() + "/tmp: " + Why(errno);
    return false;
  }
  auto fail = [&](std::string why) {
    problem = std::move(why);
    unlink(temporary.c_str());
    return false;
  };
  // The record's data is flushed beside the contents'; it is named only once they are placed.
  if (!WriteAll(handle.get(), RecordText(record, false)) || fsync(handle.get()) != 0)
    return fail(folder + ": " + Why(errno));
  handle.reset();
  if (!placeContents(problem)) return fail(problem);
  if (rename(temporary.c_str(), (folder + "/" + record.id + ".run").c_str()) != 0)
    return fail(folder + ": " + Why(errno));
  return FlushFolder(folder, problem);
}

}  // namespace history
