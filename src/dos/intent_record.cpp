/*
 * Turns intent records into text and back, works out which file holds them, and saves, loads,
 * clears or sets aside that file. The text is a heading, keyed lines and a closing "end", or
 * "more" when another record follows. Saving overwrites the start of the file in place and
 * clearing puts "none" there, so old bytes may remain further on; the readers stop at the first
 * end mark. A caller saves under the path from IntentRecordPath, and looks through the earlier
 * paths too when it searches for a pending record.
 */
#include "dos/intent_record.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <set>
#include <string_view>

#include "dos/byte_text.h"
#include "dos/image_file.h"
#include "dos/intent_folder.h"
#include "dos/write_all.h"

namespace dos {

namespace {
constexpr std::size_t kRecordBlock = 4096;
// Loading, clearing and the pending check all compare this with the first five bytes of the file,
// so a record's heading must never begin with it.
constexpr std::string_view kNoRecord = "none\n";
constexpr std::string_view kChecked = "checked ";
constexpr std::size_t kClearedBlock = 512;  // covers any earlier note, whatever its length
}  // namespace

namespace {

// The parser wants this line exactly; a record under another heading is refused as a whole.
constexpr std::string_view kHeading = "vorlane image intent 2";

std::string Hex(const RawEntry& raw) {
  return HexText(raw.data(), raw.size());
}

bool FromHex(const std::string& text, RawEntry& raw) {
  return FromHexText(text, raw.data(), raw.size());
}

template <typename Number>
std::string Numbers(const std::vector<Number>& numbers) {
  std::string text;
  for (Number number : numbers) text += " " + std::to_string(number);
  return text;
}

std::string Clusters(const std::vector<std::uint32_t>& chain) {
  return Numbers(chain);
}

std::string FolderOf(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

namespace {

// "end" after the last record of a file, "more" after each one before it.
std::string TextEndingWith(const IntentRecord& r, std::string_view last) {
  // The keys and the order of values within a line must match ParseOne, which refuses unknown keys
  // and, on the lines of numbers or hex, left-over words. An empty chain still gets its line, with
  // the key alone.
  std::string text;
  text.reserve(512);
  auto line = [&](std::string_view key, const std::string& rest) {
    text.append(key).append(rest).append("\n");
  };
  auto n = [](auto number) { return " " + std::to_string(number); };
  text.append(kHeading).append("\n");
  line("filesystem",
       n(r.partition) + n(r.fileSystemOffset) + n(r.fileSystemLength) + n(r.volumeId));
  line("entry", n(r.entryLocation));
  line("old", " " + Hex(r.oldEntry));
  line("new", " " + Hex(r.newEntry));
  line("grown", n(r.grownCluster) + n(r.grownAfter));
  line("newchain", Clusters(r.newChain));
  line("oldchain", Clusters(r.oldChain));
  line("cleared", Numbers(r.clearedSlots));
  // The note may hold blanks, so the parser takes the whole rest of this line; the stamp after
  // "from" must be a single word. Either line is left out when empty, since the parser refuses the
  // key without a value.
  if (!r.handed.empty()) line("handed", " " + r.handed);
  if (!r.handedFrom.empty()) line("from", " " + r.handedFrom);
  text.append(last).append("\n");
  return text;
}

// A line's words, split at blanks, as the record's reader takes them.
class Fields {
 public:
  explicit Fields(std::string_view line) : rest_(line) {}
  std::string_view word() {
    skipBlanks();
    std::size_t end = std::min(rest_.find_first_of(kBlanks), rest_.size());
    std::string_view word = rest_.substr(0, end);
    rest_.remove_prefix(end);
    return word;
  }
  // A decimal number, the whole of the next word.
  template <typename Number>
  bool number(Number& value) {
    std::string_view text = word();
    // from_chars takes no leading blank or plus sign and reports a value too large for the type.
    // Comparing the end refuses a partly numeric word: "12x" stops after 12 and fails.
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return !text.empty() && error == std::errc() && end == text.data() + text.size();
  }
  bool atEnd() {
    skipBlanks();
    return rest_.empty();
  }
  // What is left after the blanks that follow the last word taken.
  std::string_view rest() {
    skipBlanks();
    return rest_;
  }

 private:
  static constexpr std::string_view kBlanks = " \t\r\v\f";
  void skipBlanks() {
    rest_.remove_prefix(std::min(rest_.find_first_not_of(kBlanks), rest_.size()));
  }
  std::string_view rest_;
};

// The next line of `text` (without its line end), taken off it; none at its end.
std::optional<std::string_view> NextLine(std::string_view& text) {
  if (text.empty()) return std::nullopt;
  std::size_t end = text.find('\n');
  std::string_view line = text.substr(0, end);
  // A last line without a line end is still returned, and leaves the text empty so that the next
  // call gives none.
  text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  return line;
}

// One record from `text`, taken off it; `more` tells whether another follows it.
std::optional<IntentRecord> ParseOne(std::string_view& text, bool& more) {
  std::optional<std::string_view> heading = NextLine(text);
  if (!heading || *heading != kHeading) return std::nullopt;
  IntentRecord r;
  bool ended = false;
  more = false;
  // The keys met so far, without "end" and "more". A whole record has eight required ones, plus
  // one each for "handed" and "from" when present: with both, ten. The views point into the
  // caller's text, which must outlive the parse.
  std::set<std::string_view> seen;
  while (std::optional<std::string_view> line = NextLine(text)) {
    Fields fields(*line);
    std::string_view key = fields.word();
    bool ok = key == "end" || key == "more" || seen.insert(key).second;  // each line once
    if (!ok) {
    } else if (key == "filesystem") {
      ok = fields.number(r.partition) && fields.number(r.fileSystemOffset) &&
           fields.number(r.fileSystemLength) && fields.number(r.volumeId) && fields.atEnd();
    } else if (key == "entry") {
      ok = fields.number(r.entryLocation) && fields.atEnd();
    } else if (key == "old" || key == "new") {
      ok = FromHex(std::string(fields.word()), key == "old" ? r.oldEntry : r.newEntry) &&
           fields.atEnd();
    } else if (key == "grown") {
      ok = fields.number(r.grownCluster) && fields.number(r.grownAfter) && fields.atEnd();
    } else if (key == "newchain" || key == "oldchain") {
      std::vector<std::uint32_t>& chain = key == "newchain" ? r.newChain : r.oldChain;
      // The number is appended even when it failed to parse, which does no harm: the loop then
      // stops and the record is refused.
      for (std::uint32_t cluster = 0; ok && !fields.atEnd(); chain.push_back(cluster))
        ok = fields.number(cluster);
    } else if (key == "cleared") {
      for (std::uint64_t slot = 0; ok && !fields.atEnd(); r.clearedSlots.push_back(slot))
        ok = fields.number(slot);
    } else if (key == "handed") {
      r.handed = std::string(fields.rest());
      ok = !r.handed.empty();
    } else if (key == "from") {
      r.handedFrom = std::string(fields.word());
      ok = !r.handedFrom.empty() && fields.atEnd();
    } else if (key == "end" || key == "more") {
      ended = true;
      more = key == "more";
      // Stops right after the closing line, so the text left over begins at the next record's
      // heading, or at padding that nobody reads after "end".
      break;
    } else {
      ok = false;
    }
    if (!ok) return std::nullopt;
  }
  // A record cut short is no record.
  if (!ended || seen.size() != 8u + !r.handed.empty() + !r.handedFrom.empty()) return std::nullopt;
  return r;
}

}  // namespace

std::string IntentRecordText(const IntentRecord& r) {
  return TextEndingWith(r, "end");
}

std::optional<IntentRecord> ParseIntentRecord(const std::string& text) {
  std::string_view rest = text;
  bool more = false;
  std::optional<IntentRecord> record = ParseOne(rest, more);
  // A caller that expects one record must not take the first of several for the whole change.
  if (more) return std::nullopt;
  return record;
}

std::string IntentRecordsText(const IntentRecords& records) {
  std::string text;
  for (std::size_t i = 0; i < records.size(); ++i)
    text += TextEndingWith(records[i], i + 1 < records.size() ? "more" : "end");
  return text;
}

std::optional<IntentRecords> ParseIntentRecords(const std::string& text) {
  std::string_view rest = text;
  IntentRecords records;
  // Each "more" demands another full record: if the second of two is cut short, the first is not
  // returned either.
  for (bool more = true; more;) {
    std::optional<IntentRecord> record = ParseOne(rest, more);
    if (!record) return std::nullopt;
    records.push_back(std::move(*record));
  }
  return records;
}

std::string RunOfNote(const std::string& note) {
  // A note is the run, a blank, then the stamp: "r7 a b" splits into "r7" and "a b". Without a
  // blank the whole note is the run and the stamp is empty.
  return note.substr(0, note.find(' '));
}

std::string StampOfNote(const std::string& note) {
  std::size_t blank = note.find(' ');
  return blank == std::string::npos ? "" : note.substr(blank + 1);
}

namespace {

std::string PartitionSuffix(int partition) {
  // Partitions 0 and 1 both give no suffix and so share a name; partition 2 gives "-2".
  return partition > 1 ? "-" + std::to_string(partition) : "";
}

std::string RealPath(const std::string& path) {
  char* real = ::realpath(path.c_str(), nullptr);
  // When the path can't be resolved it is used as it came, and the stat in PlaceOf then decides
  // whether the place is known.
  std::string result = real ? real : path;
  std::free(real);
  return result;
}

// The image's own place, beside its real path, when it has one.
std::string BesidePath(const std::string& real, const struct stat& info, int partition) {
  return FolderOf(real) + "/vorlane-intent-" + std::to_string(info.st_ino) +
         PartitionSuffix(partition);
}

std::string IdentityPath(const struct stat& info, int partition) {
  // Inode numbers are unique only within one device, and this folder serves images from several,
  // so the device goes into the name. Beside the image the inode is enough.
  std::string folder = IntentFolder();
  if (folder.empty()) return "";
  return folder + "/" + std::to_string(info.st_dev) + "-" + std::to_string(info.st_ino) +
         PartitionSuffix(partition);
}

}  // namespace

namespace {

// The image's real path and what the host says of it, looked up once for the places beside it.
struct ImagePlace {
  std::string real;
  struct stat info {};
  bool known = false;
};

ImagePlace PlaceOf(const std::string& imagePath) {
  ImagePlace place;
  place.real = RealPath(imagePath);
  place.known = ::stat(place.real.c_str(), &place.info) == 0;
  return place;
}

std::string RecordPathAt(const std::string& imagePath, const ImagePlace& place, int partition) {
  // Without a stat there is no inode to name the record by, so the name falls back to the path
  // given.
  if (!place.known) return imagePath + ".vorlane-intent" + PartitionSuffix(partition);
  // A hard link in another folder resolves to another folder: only the file's identity is
  // the same under every name.
  if (place.info.st_nlink > 1)
    if (std::string identity = IdentityPath(place.info, partition); !identity.empty())
      return identity;
  return BesidePath(place.real, place.info, partition);
}

}  // namespace

std::string IntentRecordPath(const std::string& imagePath, int partition) {
  return RecordPathAt(imagePath, PlaceOf(imagePath), partition);
}

std::vector<std::string> EarlierIntentRecordPaths(const std::string& imagePath, int partition) {
  std::vector<std::string> paths = {imagePath + ".vorlane-intent" + PartitionSuffix(partition)};
  ImagePlace place = PlaceOf(imagePath);
  // Both spellings, unless they are one: where they lead to one file, either finds it.
  if (std::string realOld = place.real + ".vorlane-intent" + PartitionSuffix(partition);
      realOld != paths.front())
    paths.push_back(realOld);
  // The other of the two places: links made or removed since a change was cut short.
  if (place.known) {
    // With several links the main place is normally the identity path, so the one beside the image
    // is added, and the other way round. With several links but no state folder, both come out as
    // the path beside the image, and the comparison below keeps it from being listed twice.
    std::string other = place.info.st_nlink > 1 ? BesidePath(place.real, place.info, partition)
                                                : IdentityPath(place.info, partition);
    if (!other.empty() && other != RecordPathAt(imagePath, place, partition))
      paths.push_back(other);
  }
  return paths;
}

namespace {

void FlushFolderOf(const std::string& path) {
  if (int folder = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      folder >= 0) {
    // A new, linked or removed name is durable only once its folder is flushed. A failure here is
    // not reported.
    fsync(folder);
    ::close(folder);
  }
}

}  // namespace

bool SaveIntentRecord(const std::string& path, const IntentRecord& record, bool flush) {
  return SaveIntentRecords(path, {record}, flush);
}

bool SaveIntentRecords(const std::string& path, const IntentRecords& records, bool flush) {
  int handle = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  bool made = handle < 0;
  // O_EXCL makes this succeed only for a file that isn't there: one that exists but couldn't be
  // opened for writing fails again, and the save returns false. In the intent folder ENOENT may
  // mean that the folder itself is missing, so it is made and the open tried once more.
  if (made) handle = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (handle < 0 && errno == ENOENT && FolderOf(path) == IntentFolder() && MakeIntentFolder())
    handle = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (handle < 0) return false;
  // Written in place, never truncated: the reader ignores what follows "end".
  std::string text = IntentRecordsText(records);
  // Rounds up to whole blocks, filled with line ends: 600 bytes become 4096, and 4097 become 8192.
  // While the records fit the blocks already there, the file keeps its size.
  text.resize((text.size() + kRecordBlock - 1) / kRecordBlock * kRecordBlock, '\n');
  bool written = pwrite(handle, text.data(), text.size(), 0) == static_cast<ssize_t>(text.size());
  if (written && flush) {
    CountImageFlush();
    // A failed flush counts as a failed save, though the new bytes may already be in the file.
    written = fdatasync(handle) == 0;
  }
  if (::close(handle) != 0) written = false;
  // Done even when `flush` is false: it concerns the new file's name, not the record's bytes.
  if (made) FlushFolderOf(path);
  NoteImageWrite();
  return written;
}

namespace {

// The note kept with a cleared record: "none", then "checked NOTE".
std::string NoteOf(std::string_view text) {
  // The caller has already checked that the text begins with "none" and its line end, so there is
  // enough to take off.
  text.remove_prefix(kNoRecord.size());
  std::size_t end = text.find('\n');
  if (text.substr(0, kChecked.size()) != kChecked || end == std::string_view::npos) return "";
  return std::string(text.substr(kChecked.size(), end - kChecked.size()));
}

}  // namespace

IntentsLoaded LoadIntentRecords(const std::string& path, std::string* checked) {
  // Emptied first, so that no return below leaves the caller with an old note.
  if (checked) checked->clear();
  int handle = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (handle < 0) return {};
  std::string text;
  char buffer[2 * kRecordBlock];  // a record of one block in one read
  for (;;) {
    ssize_t got = ::read(handle, buffer, sizeof buffer);
    // A signal that interrupts the read before any data came is no end of file, so it is tried
    // again.
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
    // A short read of a regular file is its end: no read more to be told so.
    if (static_cast<std::size_t>(got) < sizeof buffer || text.size() > 16 * 1024 * 1024) break;
  }
  ::close(handle);
  // Kept empty, or marked done, between changes.
  if (text.compare(0, kNoRecord.size(), kNoRecord) == 0) {
    if (checked) *checked = NoteOf(text);
    return {};
  }
  if (text.empty()) return {};
  std::optional<IntentRecords> records = ParseIntentRecords(text);
  // Unlike an absent or cleared file, text that doesn't parse is an error, so that the caller
  // can't mistake a damaged record for no change under way.
  if (!records) return {FileError::DeviceFault, {}, "can't be read"};
  return {FileError::None, std::move(*records)};
}

IntentLoaded LoadIntentRecord(const std::string& path, std::string* checked) {
  IntentsLoaded loaded = LoadIntentRecords(path, checked);
  // No records can mean nothing pending or a failed load; the code and the problem are passed on
  // to tell them apart.
  if (loaded.value.empty()) return {loaded.code, std::nullopt, std::move(loaded.problem)};
  return {loaded.code, std::move(loaded.value.back())};
}

bool ClearIntentRecord(const std::string& path, const std::string& checked) {
  int handle = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  // A file that isn't there has nothing to clear, which counts as success; none is made.
  if (handle < 0) return errno == ENOENT;
  std::string text(kNoRecord);
  // The sum leaves room for the closing line end: a note of 498 bytes makes 511 and fills the 512
  // exactly, while one of 499 is dropped. So is a note with a line end, which would be read back
  // cut short. The record is cleared either way.
  if (!checked.empty() && checked.size() + kChecked.size() + text.size() < kClearedBlock &&
      checked.find('\n') == std::string::npos)
    text += std::string(kChecked) + checked + "\n";
  // The line ends overwrite whatever an earlier note left in this block; what lies beyond it is
  // not read once "none" comes first.
  text.resize(kClearedBlock, '\n');
  bool cleared = pwrite(handle, text.data(), text.size(), 0) == static_cast<ssize_t>(text.size());
  ::close(handle);
  NoteImageWrite();
  return cleared;
}

std::string KeepIntentRecordAside(const std::string& path) {
  // Never over another record kept before: link() refuses a name that exists.
  for (int number = 1; number < 1000; ++number) {
    std::string aside = path + ".kept" + (number > 1 ? "-" + std::to_string(number) : "");
    // The new name is made before the old one goes, so the record has at least one name
    // throughout. The names tried are ".kept", then ".kept-2" up to ".kept-999"; an error other
    // than a taken name ends the search.
    if (::link(path.c_str(), aside.c_str()) == 0) {
      ::unlink(path.c_str());
      FlushFolderOf(path);
      NoteImageWrite();
      return aside;
    }
    if (errno != EEXIST) break;
  }
  return "";
}

bool IntentPending(const std::string& path) {
  int handle = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (handle < 0) return false;
  char start[8] = {};
  ssize_t got = pread(handle, start, kNoRecord.size(), 0);
  ::close(handle);
  // Reads the start without parsing it, so a damaged record counts as pending too. An empty file,
  // or one that can't be opened or read, does not.
  return got > 0 && std::string_view(start, static_cast<std::size_t>(got)) != kNoRecord;
}

}  // namespace dos
