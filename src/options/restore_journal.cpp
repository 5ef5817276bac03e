/*
 * Keeps the list of file pairs of a restore as a small text on drive C: and reads it back, so that
 * a later run can tell which swaps were under way. Saving hands the whole text to a single write.
 * Loading rules the file out cheaply where it can, then reads it up to a size cap and parses it
 * strictly: heading, four lines a pair, closing line. The caller learns of a damaged journal apart
 * from an absent one.
 */
#include "options/restore_journal.h"

#include <charconv>

#include "dos/byte_text.h"
#include "dos/drives.h"
#include "options/drive_files.h"
#include "platform/ending.h"

using namespace platform;

namespace options {

namespace {

constexpr std::string_view kHeading = "vorlane restore 1";
// Far more than five pairs of names take.
constexpr std::size_t kLongestJournal = 64 * 1024;

// A name on one line: control bytes and "%" as %XX.
std::string Escaped(std::string_view name) {
  // A line feed left in a name would end its line early and shift the four lines of its pair.
  return dos::PercentEscaped(name, [](unsigned char c) { return c < 0x20 || c == 0x7f; });
}

std::optional<std::string> Unescaped(std::string_view text) {
  return dos::PercentUnescaped(text);
}

std::string MarkText(const FileMark& mark) {
  return std::to_string(mark.size) + " " + std::to_string(mark.digest);
}

// Takes one mark off the front of `text`, so two calls in a row read a "before" line: " 120 77 95
// 31" gives size 120 and digest 77 and leaves " 95 31". The mark counts only when this returns
// true, since `done` is set before the numbers are read.
bool ParseMark(std::string_view& text, FileMark& mark) {
  auto number = [&text](std::uint64_t& value) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc()) return false;
    text.remove_prefix(static_cast<std::size_t>(end - text.data()));
    return true;
  };
  mark.done = true;
  return number(mark.size) && number(mark.digest);
}

}  // namespace

std::string RestoreJournalText(const std::vector<JournalPair>& pairs) {
  std::string text = std::string(kHeading) + "\n";
  for (const JournalPair& pair : pairs)
    text += "live " + Escaped(pair.live) + "\nbackup " + Escaped(pair.backup) + "\nhold " +
            Escaped(pair.hold) + "\nbefore " + MarkText(pair.liveBefore) + " " +
            MarkText(pair.backupBefore) + "\n";
  return text + "end\n";
}

std::optional<std::vector<JournalPair>> ParseRestoreJournal(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    if (end == std::string_view::npos) return std::nullopt;  // cut short
    lines.push_back(text.substr(0, end));
    text.remove_prefix(end + 1);
  }
  // Two pairs make 10 lines, and (10 - 2) % 4 is 0. This check is what lets the loop below reach
  // lines[i + 3] without testing the bounds; no pairs at all is valid too.
  if (lines.size() < 2 || lines.front() != kHeading || lines.back() != "end" ||
      (lines.size() - 2) % 4 != 0)
    return std::nullopt;
  std::vector<JournalPair> pairs;
  for (std::size_t i = 1; i + 1 < lines.size(); i += 4) {
    JournalPair pair;
    std::string* names[] = {&pair.live, &pair.backup, &pair.hold};
    constexpr std::string_view kKeys[] = {"live ", "backup ", "hold "};
    for (std::size_t k = 0; k < 3; ++k) {
      if (!lines[i + k].starts_with(kKeys[k])) return std::nullopt;
      std::optional<std::string> name = Unescaped(lines[i + k].substr(kKeys[k].size()));
      if (!name || name->empty()) return std::nullopt;
      *names[k] = *name;
    }
    std::string_view before = lines[i + 3];
    if (!before.starts_with("before ")) return std::nullopt;
    // Seven is the length of "before " with its space. Four numbers must use up the rest, so a
    // trailing space or a fifth number refuses the journal.
    before.remove_prefix(7);
    if (!ParseMark(before, pair.liveBefore) || !ParseMark(before, pair.backupBefore) ||
        !before.empty())
      return std::nullopt;
    pairs.push_back(std::move(pair));
  }
  return pairs;
}

drivefiles::Result SaveRestoreJournal(RunContext& context, const std::vector<JournalPair>& pairs) {
  // Replaced whole and read back: a journal is there complete or not at all.
  return Said(context, drivefiles::WriteWholeFile(DriveTableOf(context), kRestoreJournal,
                                                  RestoreJournalText(pairs)));
}

std::optional<std::vector<JournalPair>> LoadRestoreJournal(RunContext& context, bool& damaged) {
  damaged = false;
  // Every run looks for the journal, which is nearly never there: proving that must not read
  // the whole of a large C:\. Only this program writes it, always as spelled here.
  const dos::DriveTable& drives = DriveTableOf(context);
  dos::ResolvedName root = drives.resolve("C:\\");
  if (root.drive && root.drive->absentAsSpelled({kRestoreJournalName})) return std::nullopt;
  dos::ResolvedName name = drives.resolve(kRestoreJournal);
  if (name.error != dos::FileError::None || !name.exists) return std::nullopt;
  std::string text;
  bool tooLong = false;
  FileLook look = ReadInBlocks(context, kRestoreJournal, [&](std::string_view block) {
    tooLong = text.size() + block.size() > kLongestJournal;
    if (!tooLong) text += block;
    return !tooLong;
  });
  if (look.missing) return std::nullopt;
  std::optional<std::vector<JournalPair>> pairs;
  if (look.found() && !tooLong) pairs = ParseRestoreJournal(text);
  // A failed read, a text over the cap and a failed parse all leave `pairs` without a value, and
  // so count as damage.
  damaged = !pairs;
  return pairs;
}

void RemoveRestoreJournal(RunContext& context) {
  Said(context, drivefiles::RemoveFile(DriveTableOf(context), kRestoreJournal));
}

}  // namespace options
