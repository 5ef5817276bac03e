/*
 * Reads, compares, measures and replaces files on the DOS drives. Reading goes through
 * DriveFileReader, which resolves and opens a name and then hands out blocks; ReadInBlocks drives
 * it for the functions that need one file, while CompareFiles and CopyOnDrives pull blocks
 * themselves. An empty block means the end or a failure alike, so the FileLook has to be taken
 * after the last read. Messages from the drives go to the host lines, apart from the short reason
 * returned to the caller.
 */
#include "options/whole_file.h"

#include <algorithm>

#include "dos/content_digest.h"
#include "dos/drives.h"
#include "platform/ending.h"
#include "process/test_pause.h"

using namespace platform;
using namespace options;

namespace options {

namespace {

constexpr std::size_t kBlockSize = 64 * 1024;

std::string Problem(dos::FileError error) {
  switch (error) {
    case dos::FileError::BadName:
      return "not a valid DOS name";
    case dos::FileError::NoSuchDrive:
      return "no such drive";
    case dos::FileError::AccessRefused:
    case dos::FileError::Locked:
      return "access refused";
    case dos::FileError::NoMemory:
      return "out of memory";
    default:
      return "cannot be read";
  }
}

// A missing file leaves `problem` empty, so a caller that reports it supplies its own words, as
// CopyOnDrives does. A missing drive is not `missing`: it gets both a problem text and `noDrive`.
void Fail(FileLook& look, dos::FileError error) {
  look.found = false;
  look.missing = error == dos::FileError::NoSuchFile || error == dos::FileError::NoSuchDirectory;
  look.problem = look.missing ? "" : Problem(error);
  look.noDrive = error == dos::FileError::NoSuchDrive;
}

}  // namespace

std::string_view ReplaceProblem(dos::ReplaceOutcome outcome) {
  switch (outcome) {
    case dos::ReplaceOutcome::NoSpace:
      return "insufficient disk space";
    case dos::ReplaceOutcome::AccessDenied:
      return "access denied";
    case dos::ReplaceOutcome::VerifyError:
      return "verify error";
    case dos::ReplaceOutcome::ReadError:
      return "read error";
    case dos::ReplaceOutcome::NoFreeHandle:
      return "too many open files";
    default:
      return "file creation error";
  }
}

DriveFileReader::DriveFileReader(std::string_view dosName) {
  const dos::DriveTable& drives = dos::TheDriveTable();
  dos::ResolvedName name = drives.resolve(dosName);
  AddHostLine(name.problem);
  dos::FileError error = name.error;
  // A device name counts as a missing file and a folder as a refused one, so neither gets as far
  // as being opened.
  if (error == dos::FileError::None && name.device != dos::Device::None)
    error = dos::FileError::NoSuchFile;
  if (error == dos::FileError::None && (!name.exists || name.isFolder))
    error = name.isFolder ? dos::FileError::AccessRefused : dos::FileError::NoSuchFile;
  std::string problem;
  if (error == dos::FileError::None) file_ = drives.openForReading(name, error, problem);
  AddHostLine(problem);
  if (!file_) {
    Fail(look_, error);
    return;
  }
  look_.found = true;
}

DriveFileReader::~DriveFileReader() = default;

// The view points into the one buffer that every call refills, so it holds only until the next
// call. After a failed read `found` is false and further calls return empty without touching the
// file.
std::string_view DriveFileReader::next() {
  if (!file_ || !look_.found) return {};
  if (!block_) block_ = std::make_unique_for_overwrite<char[]>(kBlockSize);
  dos::FileError error = dos::FileError::None;
  long got = file_->read(reinterpret_cast<unsigned char*>(block_.get()), kBlockSize, error);
  if (got < 0) {
    Fail(look_, error == dos::FileError::None ? dos::FileError::DeviceFault : error);
    return {};
  }
  return {block_.get(), static_cast<std::size_t>(got)};
}

FileLook ReadInBlocks(std::string_view dosName,
                      const std::function<bool(std::string_view block)>& each) {
  DriveFileReader reader(dosName);
  for (std::string_view block = reader.next(); !block.empty(); block = reader.next())
    if (!each(block)) break;
  return reader.look();
}

WholeFile ReadWholeFile(std::string_view dosName) {
  WholeFile whole;
  // Only the FileLook part is assigned, so the bytes that the lambda appended stay.
  static_cast<FileLook&>(whole) = ReadInBlocks(dosName, [&](std::string_view block) {
    whole.bytes.append(block);
    return true;
  });
  // A read that failed midway must not pass for a shorter file.
  if (!whole.found) whole.bytes.clear();
  return whole;
}

// A name with no file yet is accepted, since a replacement may create it.
bool ResolveForWriting(std::string_view dosName, dos::ResolvedName& resolved) {
  resolved = dos::TheDriveTable().resolve(dosName);
  AddHostLine(resolved.problem);
  return resolved.error == dos::FileError::None && resolved.device == dos::Device::None &&
         !resolved.isFolder;
}

std::string WriteWholeFile(std::string_view dosName, std::string_view bytes) {
  const dos::DriveTable& drives = dos::TheDriveTable();
  dos::ResolvedName resolved;
  if (!ResolveForWriting(dosName, resolved)) return "cannot be written";
  std::string problem;
  dos::ReplaceOutcome outcome = drives.replaceFile(resolved, bytes, true, problem);
  AddHostLine(problem);
  return outcome == dos::ReplaceOutcome::Done ? "" : std::string(ReplaceProblem(outcome));
}

TextFacts TextFactsOf(std::string_view dosName) {
  TextFacts facts;
  // Kept across blocks: a CR that ends one block still pairs with a LF that starts the next.
  bool afterCr = false;
  static_cast<FileLook&>(facts) = ReadInBlocks(dosName, [&](std::string_view block) {
    std::string_view text = UpToCtrlZ(block);
    for (char c : text) {
      if (c != ' ') facts.blank = false;
      if (c == '\n' && !afterCr) facts.bareLineFeed = true;
      afterCr = c == '\r';
    }
    // A text shorter than its block means a Ctrl-Z was found, and returning false stops the
    // reading there.
    return text.size() == block.size();
  });
  // An empty file stays blank, but one that could not be read must not look so.
  if (!facts.found) facts.blank = false;
  return facts;
}

Comparison CompareFiles(std::string_view first, std::string_view second, bool asText,
                        bool measure) {
  Comparison result;
  DriveFileReader a(first), b(second);
  std::string_view left, right;
  bool leftEnded = false, rightEnded = false, differ = false;
  // Loads a block only once the previous one is used up. Text before a Ctrl-Z is still handed on,
  // with `ended` already set so that nothing after it is read.
  auto refill = [asText](DriveFileReader& reader, std::string_view& block, bool& ended) {
    while (block.empty() && !ended) {
      std::string_view got = reader.next();
      std::string_view text = asText ? UpToCtrlZ(got) : got;
      if (got.empty() || text.size() < got.size()) ended = true;
      block = text;
    }
  };
  for (;;) {
    refill(a, left, leftEnded);
    refill(b, right, rightEnded);
    if (left.empty() || right.empty()) break;
    // The two sides may hold different amounts, so only the shared length is compared and the
    // longer rest waits for the next round.
    std::size_t common = std::min(left.size(), right.size());
    if (!differ) {
      auto where =
          std::mismatch(left.begin(), left.begin() + static_cast<long>(common), right.begin());
      std::size_t same = static_cast<std::size_t>(where.first - left.begin());
      // Grows by the equal bytes until a difference is met: ABCD against ABXD gives 2. For ABC
      // against ABCDE it ends at 3, the length of the shorter.
      result.firstDifference += same;
      differ = same < common;
      if (differ && !measure) break;
    }
    result.firstSize += common;
    result.secondSize += common;
    left.remove_prefix(common);
    right.remove_prefix(common);
  }
  // Taken before the loops below empty both sides.
  bool unequalLengths = !left.empty() || !right.empty();
  // What is left of the longer one is only counted.
  for (; measure && !left.empty(); refill(a, left, leftEnded)) {
    result.firstSize += left.size();
    left = {};
  }
  for (; measure && !right.empty(); refill(b, right, rightEnded)) {
    result.secondSize += right.size();
    right = {};
  }
  result.first = a.look();
  result.second = b.look();
  result.sameBytes = !differ && !unequalLengths;
  result.same = result.first.found && result.second.found && result.sameBytes;
  return result;
}

FileMark MarkOf(std::string_view dosName) {
  FileMark mark;
  dos::ContentDigest digest;
  static_cast<FileLook&>(mark) = ReadInBlocks(dosName, [&](std::string_view block) {
    digest.add(reinterpret_cast<const unsigned char*>(block.data()), block.size());
    mark.size += block.size();
    return true;
  });
  // A failed read leaves a digest of part of the file, which is harmless in comparisons because
  // FileMark's equality requires `found` on both sides.
  mark.digest = digest.value();
  return mark;
}

std::string CopyOnDrives(std::string_view source, std::string_view destination) {
  const dos::DriveTable& drives = dos::TheDriveTable();
  dos::ResolvedName to = drives.resolve(destination);
  AddHostLine(to.problem);
  if (to.error != dos::FileError::None || to.device != dos::Device::None || to.isFolder)
    return std::string(destination) + ": cannot be written";
  // The source is opened before the replacement is begun, so a missing source leaves the
  // destination alone.
  DriveFileReader reader(source);
  if (!reader.look().found)
    return std::string(source) + ": " +
           (reader.look().missing ? std::string("no such file") : reader.look().problem);
  dos::ReplaceOutcome outcome = dos::ReplaceOutcome::Done;
  std::string problem;
  std::unique_ptr<dos::Replacement> replacement = drives.beginReplace(to, outcome, problem);
  AddHostLine(problem);
  if (!replacement) return std::string(destination) + ": " + std::string(ReplaceProblem(outcome));
  // Where the drive copies by itself, the bytes never pass through here.
  bool streamed = true;
  // No count on the first piece means the drive can't copy by itself, and the blocks are streamed
  // below. Later it is an error, as part of the content has already been copied. A count of 0 is
  // the end: 150 MiB taken in full pieces goes as 64, 64, 22 and 0.
  for (bool firstPiece = true;; firstPiece = false) {
    std::optional<std::size_t> copied =
        replacement->copyFrom(*reader.file(), 64 * 1024 * 1024, outcome);
    if (outcome != dos::ReplaceOutcome::Done) break;
    if (!copied) {
      if (!firstPiece) outcome = dos::ReplaceOutcome::CreationError;
      break;
    }
    streamed = false;
    if (*copied == 0) break;
  }
  if (outcome == dos::ReplaceOutcome::Done && streamed) {
    for (std::string_view block = reader.next(); !block.empty(); block = reader.next()) {
      outcome =
          replacement->write(reinterpret_cast<const unsigned char*>(block.data()), block.size());
      if (outcome != dos::ReplaceOutcome::Done) break;
    }
    // A failed read ends the loop just as the end of the file does; without this test a truncated
    // copy would be committed.
    if (!reader.look().found) return std::string(source) + ": " + reader.look().problem;
  }
  if (outcome == dos::ReplaceOutcome::Done) {
    process::PauseForTest(std::string(destination));  // the temporary whole, not yet in place
    outcome = replacement->commit(true, problem);
    AddHostLine(problem);
  }
  if (outcome == dos::ReplaceOutcome::Done) return "";
  return std::string(destination) + ": " + std::string(ReplaceProblem(outcome));
}

// Without a Ctrl-Z, find gives npos and the whole view comes back. Callers detect the mark by the
// result being shorter than what they passed.
std::string_view UpToCtrlZ(std::string_view bytes) {
  return bytes.substr(0, bytes.find('\x1a'));
}

// A LF at index 0 counts as bare, so the text must not begin in the middle of a CR LF pair. In
// "A\r\nB\n" the LF at 2 passes and the one at 4 gives true.
bool HasBareLineFeed(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i)
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) return true;
  return false;
}

}  // namespace options
