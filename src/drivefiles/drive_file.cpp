/*
 * Reads, writes, compares, removes and copies whole files on the DOS drives, a block at a time, so
 * that a file's size doesn't decide the memory used. Each operation first resolves its DOS name
 * through the drive table and notes what that told. Reading goes through DriveFileReader, whose
 * look() says after the last block whether the file was really read to its end. Writing goes
 * through a Replacement, which is committed only when all blocks have gone in.
 */
#include "drivefiles/drive_file.h"

#include <algorithm>

#include "dos/content_digest.h"
#include "dos/drive_copy.h"
#include "dos/failure_text.h"
#include "drivefiles/text_facts.h"
#include "process/test_pause.h"

namespace drivefiles {

namespace {

constexpr std::size_t kBlockSize = 64 * 1024;

// A missing file gets a flag and no problem text, so a caller that wants words for it has to
// supply them, as CopyOnDrives() does.
void Fail(FileLook& look, dos::FileError error) {
  look.done = false;
  look.missing = error == dos::FileError::NoSuchFile || error == dos::FileError::NoSuchDirectory;
  look.problem = look.missing ? "" : std::string(dos::FileErrorText(error));
  look.noDrive = error == dos::FileError::NoSuchDrive;
}

}  // namespace

std::string ReplaceProblem(dos::ReplaceOutcome outcome) {
  return dos::DosMessageInSentence(dos::ReplaceMessage(outcome));
}

DriveFileReader::DriveFileReader(const dos::DriveTable& drives, std::string_view dosName) {
  dos::ResolvedName name = drives.resolve(dosName);
  look_.noteResolved(dosName, name);
  dos::FileError error = name.error;
  // A device name counts as a file that isn't there, and a folder as one that refuses access. An
  // error from resolving comes first and is kept.
  if (error == dos::FileError::None && name.device != dos::Device::None)
    error = dos::FileError::NoSuchFile;
  if (error == dos::FileError::None && (!name.exists || name.isFolder))
    error = name.isFolder ? dos::FileError::AccessRefused : dos::FileError::NoSuchFile;
  if (error == dos::FileError::None) {
    dos::OpenResult opened = drives.openForReading(name);
    look_.note(opened.problem);
    error = opened.code;
    file_ = std::move(opened.value);
  }
  if (!file_) {
    Fail(look_, error);
    return;
  }
  look_.done = true;
}

DriveFileReader::~DriveFileReader() = default;

// An empty block means the end or a failure, and only look() tells which. The view points into
// block_, so the next call overwrites it.
std::string_view DriveFileReader::next() {
  if (!file_ || !look_.found()) return {};
  // Taken at the first read, so a caller that uses only file() doesn't pay for it.
  if (!block_) block_ = std::make_unique_for_overwrite<char[]>(kBlockSize);
  dos::ReadResult got = file_->read(reinterpret_cast<unsigned char*>(block_.get()), kBlockSize);
  if (got.code != dos::FileError::None) {
    Fail(look_, got.code);
    return {};
  }
  return {block_.get(), got.value};
}

FileLook ReadInBlocks(const dos::DriveTable& drives, std::string_view dosName,
                      const std::function<bool(std::string_view block)>& each) {
  DriveFileReader reader(drives, dosName);
  // Stopping early through `each` is no failure. For an empty file `each` is not called at all.
  for (std::string_view block = reader.next(); !block.empty(); block = reader.next())
    if (!each(block)) break;
  return reader.look();
}

WritableName ResolveForWriting(const dos::DriveTable& drives, std::string_view dosName) {
  WritableName name;
  name.resolved = drives.resolve(dosName);
  name.noteResolved(dosName, name.resolved);
  // Whether the file exists is not asked, so a new name passes; RemoveFile() has to look at that
  // itself.
  name.done = name.resolved.error == dos::FileError::None &&
              name.resolved.device == dos::Device::None && !name.resolved.isFolder;
  if (!name.done) name.problem = "cannot be written";
  return name;
}

namespace {

// Hands out bytes it doesn't own, which must outlive it. Once they are used up it gives a count of
// 0, which the writing loop takes as the end.
class BytesSource : public dos::ByteSource {
 public:
  explicit BytesSource(std::string_view bytes) : rest_(bytes) {}
  dos::ReadResult read(unsigned char* buffer, std::size_t size) override {
    std::size_t count = std::min(size, rest_.size());
    std::copy_n(rest_.data(), count, buffer);
    rest_.remove_prefix(count);
    return {dos::FileError::None, count};
  }

 private:
  std::string_view rest_;
};

}  // namespace

// A refusal at the start, a failed read and a failed write all end up in `outcome`, and any of
// them keeps commit() from being called.
Result WriteWholeFile(const dos::DriveTable& drives, std::string_view dosName,
                      dos::ByteSource& source) {
  WritableName name = ResolveForWriting(drives, dosName);
  Result result;
  result.noteAll(name);
  if (!name.done) {
    result.problem = name.problem;
    return result;
  }
  dos::BeginResult begun = drives.beginReplace(name.resolved);
  result.note(begun.problem);
  dos::ReplaceOutcome outcome = begun.code;
  if (dos::Replacement* replacement = begun.value.get()) {
    replacement->willVerify(true);
    auto block = std::make_unique_for_overwrite<unsigned char[]>(kBlockSize);
    while (outcome == dos::ReplaceOutcome::Done) {
      dos::ReadResult got = source.read(block.get(), kBlockSize);
      // An empty source stops here with the outcome still Done, so it is committed as an empty
      // file.
      if (got.code == dos::FileError::None && got.value == 0) break;
      outcome = got.code != dos::FileError::None ? dos::ReplaceOutcome::ReadError
                                                 : replacement->write(block.get(), got.value);
    }
    if (outcome == dos::ReplaceOutcome::Done) {
      dos::ReplaceResult committed = replacement->commit(true);
      result.note(committed.problem);
      outcome = committed.code;
    }
  }
  result.done = outcome == dos::ReplaceOutcome::Done;
  if (!result.done) result.problem = ReplaceProblem(outcome);
  return result;
}

Result WriteWholeFile(const dos::DriveTable& drives, std::string_view dosName,
                      std::string_view bytes) {
  BytesSource source(bytes);
  return WriteWholeFile(drives, dosName, source);
}

Result RemoveFile(const dos::DriveTable& drives, std::string_view dosName) {
  WritableName name = ResolveForWriting(drives, dosName);
  Result result;
  result.noteAll(name);
  if (!name.done) {
    result.problem = name.problem;
    return result;
  }
  result.done = true;
  // A file that isn't there counts as removed.
  if (!name.resolved.exists) return result;
  dos::FileResult removed = drives.remove(name.resolved);
  result.done = removed.code == dos::FileError::None;
  result.note(removed.problem);
  if (!result.done) result.problem = "cannot be removed";
  return result;
}

SourceBlocks::SourceBlocks(dos::ByteSource* source) : source_(source) {}
SourceBlocks::~SourceBlocks() = default;

// No source reads as an empty one. After a failure each further call gives an empty block without
// reading, and failed_ tells this from the end.
std::string_view SourceBlocks::next() {
  if (!source_ || failed_) return {};
  if (!block_) block_ = std::make_unique_for_overwrite<char[]>(kBlockSize);
  dos::ReadResult got = source_->read(reinterpret_cast<unsigned char*>(block_.get()), kBlockSize);
  if (got.code != dos::FileError::None) {
    failed_ = true;
    return {};
  }
  return {block_.get(), got.value};
}

// The two sides may come in blocks of different sizes, so each round compares only the length both
// have: with 5 and 3 bytes, 3 are compared and 2 wait for the second side's next block. Without
// `measure` it stops at the first difference, and the sizes then cover only the rounds before it.
ByteComparison CompareBlocks(const Blocks& first, const Blocks& second, bool asText, bool measure) {
  ByteComparison result;
  std::string_view left, right;
  bool leftEnded = false, rightEnded = false, differ = false;
  auto refill = [asText](const Blocks& blocks, std::string_view& block, bool& ended) {
    while (block.empty() && !ended) {
      std::string_view got = blocks();
      std::string_view text = asText ? UpToCtrlZ(got) : got;
      // A block cut short by Ctrl-Z is the last one, whatever the file holds after it.
      if (got.empty() || text.size() < got.size()) ended = true;
      block = text;
    }
  };
  for (;;) {
    refill(first, left, leftEnded);
    refill(second, right, rightEnded);
    if (left.empty() || right.empty()) break;
    std::size_t common = std::min(left.size(), right.size());
    if (!differ) {
      auto where =
          std::mismatch(left.begin(), left.begin() + static_cast<long>(common), right.begin());
      std::size_t same = static_cast<std::size_t>(where.first - left.begin());
      // Grows each round until a difference is found: "abcd" against "abXd" gives 2. If one side
      // is the start of the other, it ends as the shorter length.
      result.firstDifference += same;
      differ = same < common;
      if (differ && !measure) break;
    }
    result.firstSize += common;
    result.secondSize += common;
    left.remove_prefix(common);
    right.remove_prefix(common);
  }
  // Has to be worked out before the loops below, as they empty both views.
  bool unequalLengths = !left.empty() || !right.empty();
  // What is left of the longer one is only counted.
  for (; measure && !left.empty(); refill(first, left, leftEnded)) {
    result.firstSize += left.size();
    left = {};
  }
  for (; measure && !right.empty(); refill(second, right, rightEnded)) {
    result.secondSize += right.size();
    right = {};
  }
  result.sameBytes = !differ && !unequalLengths;
  return result;
}

Comparison CompareFiles(const dos::DriveTable& drives, std::string_view first,
                        std::string_view second, bool asText, bool measure) {
  Comparison result;
  DriveFileReader a(drives, first), b(drives, second);
  static_cast<ByteComparison&>(result) =
      CompareBlocks([&] { return a.next(); }, [&] { return b.next(); }, asText, measure);
  // Taken after the comparison, because a read may fail only on the way.
  result.first = a.look();
  result.second = b.look();
  // A failed read looks like the end of a file. Two missing files both give no bytes and so have
  // sameBytes true, and only found() keeps them from counting as the same.
  result.same = result.first.found() && result.second.found() && result.sameBytes;
  return result;
}

FileMark MarkOf(const dos::DriveTable& drives, std::string_view dosName) {
  FileMark mark;
  dos::ContentDigest digest;
  static_cast<FileLook&>(mark) = ReadInBlocks(drives, dosName, [&](std::string_view block) {
    digest.add(reinterpret_cast<const unsigned char*>(block.data()), block.size());
    mark.size += block.size();
    return true;
  });
  // Set even if the read failed, so the look has to be asked before the digest is believed.
  mark.digest = digest.value();
  return mark;
}

// The destination's name is checked and the source opened before beginReplace(), so a missing
// source ends the copy before any replacement is begun.
Result CopyOnDrives(const dos::DriveTable& drives, std::string_view source,
                    std::string_view destination) {
  Result result;
  dos::ResolvedName to = drives.resolve(destination);
  result.noteResolved(destination, to);
  if (to.error != dos::FileError::None || to.device != dos::Device::None || to.isFolder) {
    result.problem = std::string(destination) + ": cannot be written";
    return result;
  }
  DriveFileReader reader(drives, source);
  result.noteAll(reader.look());
  if (!reader.look().found()) {
    result.problem = std::string(source) + ": " +
                     (reader.look().missing ? std::string("no such file") : reader.look().problem);
    return result;
  }
  dos::BeginResult begun = drives.beginReplace(to);
  result.note(begun.problem);
  dos::ReplaceOutcome outcome = begun.code;
  dos::Replacement* replacement = begun.value.get();
  if (!replacement) {
    result.problem = std::string(destination) + ": " + ReplaceProblem(outcome);
    return result;
  }
  dos::DriveCopy copy = dos::CopyByTheDrive(*reader.file(), *replacement, 64 * 1024 * 1024);
  outcome = copy.outcome;
  // Only this ending falls back to copying by blocks; with any other, the outcome of the drive's
  // own copy stands.
  if (copy.ended == dos::DriveCopy::Ended::CannotCopy) {
    for (std::string_view block = reader.next(); !block.empty(); block = reader.next()) {
      outcome =
          replacement->write(reinterpret_cast<const unsigned char*>(block.data()), block.size());
      if (outcome != dos::ReplaceOutcome::Done) break;
    }
    // The loop also ends on a failed read. Without this second look, a copy cut short would be
    // committed as whole.
    result.noteAll(reader.look());
    if (!reader.look().found()) {
      result.problem = std::string(source) + ": " + reader.look().problem;
      return result;
    }
  }
  if (outcome == dos::ReplaceOutcome::Done) {
    // The temporary whole, the destination not yet replaced: a test may hold the copy here.
    process::PauseForTest(std::string(destination));
    dos::ReplaceResult committed = replacement->commit(true);
    result.note(committed.problem);
    outcome = committed.code;
  }
  result.done = outcome == dos::ReplaceOutcome::Done;
  if (!result.done) result.problem = std::string(destination) + ": " + ReplaceProblem(outcome);
  return result;
}

}  // namespace drivefiles
