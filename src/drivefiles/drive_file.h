#pragma once
// Files on a DOS drive as the options and the history read and write them: block by block, so
// that no file is ever held whole and memory stays the same whatever a file's size.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "dos/drive.h"
#include "dos/drives.h"
#include "drivefiles/result.h"

namespace drivefiles {

// `done`: the file exists and could be read.
struct FileLook : Result {
  bool missing = false;  // there is no such file (or folder on its way)
  bool noDrive = false;  // its drive does not exist (or was refused)
  bool found() const { return done; }
};

// One file read block by block.
class DriveFileReader {
 public:
  DriveFileReader(const dos::DriveTable& drives, std::string_view dosName);
  ~DriveFileReader();
  DriveFileReader(const DriveFileReader&) = delete;
  DriveFileReader& operator=(const DriveFileReader&) = delete;
  // The next block, empty at the end. A read that fails ends the file too: found() turns false
  // and the problem says why.
  std::string_view next();
  const FileLook& look() const { return look_; }
  dos::ReadableFile* file() const { return file_.get(); }

 private:
  FileLook look_;
  std::unique_ptr<dos::ReadableFile> file_;
  std::unique_ptr<char[]> block_;
};

// Hands `each` the file's blocks in turn until it returns false or the file ends; found stays
// set when `each` stopped early.
FileLook ReadInBlocks(const dos::DriveTable& drives, std::string_view dosName,
                      const std::function<bool(std::string_view block)>& each);

// Where `dosName` leads, for writing: not done for a name that can't be (a device, a folder,
// an error on the way).
struct WritableName : Result {
  dos::ResolvedName resolved;
};
WritableName ResolveForWriting(const dos::DriveTable& drives, std::string_view dosName);

// Replaces the file whole with what `source` gives, read back before it counts.
Result WriteWholeFile(const dos::DriveTable& drives, std::string_view dosName,
                      dos::ByteSource& source);
Result WriteWholeFile(const dos::DriveTable& drives, std::string_view dosName,
                      std::string_view bytes);
// Removes the file; done also when there is none.
Result RemoveFile(const dos::DriveTable& drives, std::string_view dosName);

// Bytes that come block by block, each block given as it comes; empty at the end.
using Blocks = std::function<std::string_view()>;
// The blocks of a source, read into a buffer of its own.
class SourceBlocks {
 public:
  explicit SourceBlocks(dos::ByteSource* source);  // none: empty
  ~SourceBlocks();
  std::string_view next();
  bool failed() const { return failed_; }

 private:
  dos::ByteSource* source_;
  std::unique_ptr<char[]> block_;
  bool failed_ = false;
};

// Two texts compared byte for byte, each up to its first Ctrl-Z when `asText`. The sizes are
// counted to the end only when `measure`; else the comparison stops at the first difference.
struct ByteComparison {
  bool sameBytes = false;  // equal, a file that was not read counting as empty
  std::uint64_t firstSize = 0, secondSize = 0;
  std::uint64_t firstDifference = 0;  // the offset of the first byte that differs
};
ByteComparison CompareBlocks(const Blocks& first, const Blocks& second, bool asText, bool measure);

struct Comparison : ByteComparison {
  FileLook first, second;
  bool same = false;  // both found and equal
};
Comparison CompareFiles(const dos::DriveTable& drives, std::string_view first,
                        std::string_view second, bool asText, bool measure = false);

// A file's length and a digest of its content, to know it again later.
struct FileMark : FileLook {
  std::uint64_t size = 0;
  std::uint64_t digest = 0;
  bool operator==(const FileMark& other) const {
    return found() && other.found() && size == other.size && digest == other.digest;
  }
};
FileMark MarkOf(const dos::DriveTable& drives, std::string_view dosName);

// Replaces `destination` whole with the content of `source`, block by block, read back before
// it counts; the problem names the file that failed.
Result CopyOnDrives(const dos::DriveTable& drives, std::string_view source,
                    std::string_view destination);

// Why a replacement failed, in words for the host user.
std::string ReplaceProblem(dos::ReplaceOutcome outcome);

}  // namespace drivefiles
