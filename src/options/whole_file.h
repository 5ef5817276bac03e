#pragma once
// Files on a DOS drive as the options read them: block by block, so that no file is ever held
// whole and memory stays the same whatever a file's size.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "dos/drive.h"
#include "dos/drives.h"

namespace options {

struct FileLook {
  bool found = false;    // the file exists and could be read
  bool missing = false;  // there is no such file (or folder on its way)
  std::string problem;   // why it was not read, when neither found nor missing
  bool noDrive = false;  // its drive does not exist (or was refused)
};

// One file read block by block.
class DriveFileReader {
 public:
  explicit DriveFileReader(std::string_view dosName);
  ~DriveFileReader();
  DriveFileReader(const DriveFileReader&) = delete;
  DriveFileReader& operator=(const DriveFileReader&) = delete;
  // The next block, empty at the end. A read that fails ends the file too: found() turns false
  // and problem() says why.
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
FileLook ReadInBlocks(std::string_view dosName,
                      const std::function<bool(std::string_view block)>& each);

// A file read whole, for what must hold its bytes (the history keeps them, --save and --undo
// write them back); the options that only look at files read them block by block.
struct WholeFile : FileLook {
  std::string bytes;
};
WholeFile ReadWholeFile(std::string_view dosName);
// Where `dosName` leads, for writing: false for a name that can't be (a device, a folder, an
// error on the way). The drive's own line goes to the host lines.
bool ResolveForWriting(std::string_view dosName, dos::ResolvedName& resolved);
// Replaces the file whole with `bytes`, read back before it counts; empty when done, else why
// not. The drive's own lines go to the host lines.
std::string WriteWholeFile(std::string_view dosName, std::string_view bytes);

// What a copy in text mode takes of a file: the bytes before the first Ctrl-Z.
struct TextFacts : FileLook {
  bool blank = true;          // nothing but blanks
  bool bareLineFeed = false;  // a LF that no CR comes before
};
TextFacts TextFactsOf(std::string_view dosName);

// Two files compared byte for byte, each up to its first Ctrl-Z when `asText`. The sizes are
// counted to the end only when `measure`; else the comparison stops at the first difference.
struct Comparison {
  FileLook first, second;
  bool same = false;       // both found and equal
  bool sameBytes = false;  // equal, a file that was not read counting as empty
  std::uint64_t firstSize = 0, secondSize = 0;
  std::uint64_t firstDifference = 0;  // the offset of the first byte that differs
};
Comparison CompareFiles(std::string_view first, std::string_view second, bool asText,
                        bool measure = false);

// A file's length and a digest of its content, to know it again later.
struct FileMark : FileLook {
  std::uint64_t size = 0;
  std::uint64_t digest = 0;
  bool operator==(const FileMark& other) const {
    return found && other.found && size == other.size && digest == other.digest;
  }
};
FileMark MarkOf(std::string_view dosName);

// Replaces `destination` whole with the content of `source`, block by block, read back before
// it counts; empty when done, else why not.
std::string CopyOnDrives(std::string_view source, std::string_view destination);

std::string_view UpToCtrlZ(std::string_view bytes);

// Why a replacement failed, in words for the host user.
std::string_view ReplaceProblem(dos::ReplaceOutcome outcome);

// Whether a line of the text ends in LF alone, which DOS runs together with the next.
bool HasBareLineFeed(std::string_view text);

}  // namespace options
