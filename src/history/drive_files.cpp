/*
 * Links DOS file names to file states that don't depend on drive letters. Locate turns a name into
 * the drive's host name and an upper-case path; its ResolvedName then goes to KeepPresent or
 * DigestPresent, which fill in the digest through TakePresent. DosNameNow goes the other way, from
 * a state to a name under the letters in use now.
 */
#include "history/drive_files.h"

#include <functional>

#include "history/sha256.h"

namespace history {

namespace {

// {"sub", "a.txt"} gives "SUB\A.TXT", with no leading backslash: callers put the root in front.
std::string Joined(const dos::DrivePath& path) {
  std::string joined;
  for (const std::string& component : path) {
    if (!joined.empty()) joined += '\\';
    joined += dos::UpperCaseName(component);
  }
  return joined;
}

// Whether a shell takes the word as it is.
bool Plain(std::string_view word) {
  // An empty word has to be quoted, or it would vanish from the line.
  if (word.empty()) return false;
  for (char c : word)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
          std::string_view("_./:=@%+,-").find(c) != std::string_view::npos))
      return false;
  return true;
}

}  // namespace

// A file that doesn't exist yet is accepted: `resolved.exists` is left for TakePresent to look at.
// `resolved` is set even when the answer is false.
bool Locate(const std::string& dosName, FileState& file, dos::ResolvedName& resolved) {
  const dos::DriveTable& drives = dos::TheDriveTable();
  resolved = drives.resolve(dosName);
  if (resolved.error != dos::FileError::None || resolved.device != dos::Device::None ||
      !resolved.drive || resolved.isFolder || resolved.outside || resolved.path.empty())
    return false;
  file = FileState();
  file.drive = resolved.drive->hostName();
  if (file.drive.empty()) return false;
  file.path = Joined(resolved.path);
  // "c:a.txt" shows as C whatever the current drive is. A current letter of 0 means none, and the
  // shown name then starts at the backslash.
  char letter = dosName.size() >= 2 && dosName[1] == ':' ? dos::UpperCaseName(dosName)[0]
                                                         : drives.currentLetter();
  file.shown = (letter ? std::string(1, letter) + ":" : std::string()) + "\\" + file.path;
  return true;
}

namespace {

constexpr std::string_view kUnreadable = "the file could not be read";

// Opens the present file and sets its digest from what `take` makes of it: the digest, or ""
// with why (kUnreadable when the drive failed to read it).
bool TakePresent(const dos::ResolvedName& resolved, FileState& file, std::string& problem,
                 bool& unreadable,
                 const std::function<std::string(dos::ReadableFile&, std::string&)>& take) {
  // Cleared first, so that a missing file succeeds with an empty digest. Success with "" thus
  // means absent, while a present file has to yield a digest.
  file.digest.clear();
  unreadable = false;
  if (!resolved.exists) return true;
  dos::FileError error = dos::FileError::None;
  std::string why;
  std::unique_ptr<dos::ReadableFile> source =
      dos::TheDriveTable().openForReading(resolved, error, why);
  if (!source) {
    problem = file.shown + " could not be read" + (why.empty() ? "" : ": " + why);
    unreadable = true;
    return false;
  }
  file.digest = take(*source, why);
  source->close();
  if (file.digest.empty()) {
    // The text of `why` is what tells a failed read from other failures, so `take` has to pass on
    // kUnreadable unchanged.
    unreadable = why == kUnreadable;
    problem = unreadable ? file.shown + " could not be read" : why;
    return false;
  }
  return true;
}

}  // namespace

bool KeepPresent(const Store& store, const dos::ResolvedName& resolved, FileState& file,
                 std::string& problem, bool& unreadable) {
  return TakePresent(
      resolved, file, problem, unreadable,
      [&](dos::ReadableFile& source, std::string& why) { return store.keep(source, why); });
}

bool DigestPresent(const dos::ResolvedName& resolved, FileState& file, std::string& problem,
                   bool& unreadable) {
  return TakePresent(resolved, file, problem, unreadable,
                     [](dos::ReadableFile& source, std::string& why) {
                       Sha256 digest;
                       // One buffer shared by every call, which keeps 64 KiB off the stack but
                       // rules out two calls at once.
                       static unsigned char buffer[65536];
                       dos::FileError error = dos::FileError::None;
                       for (long got; (got = source.read(buffer, sizeof buffer, error)) != 0;) {
                         if (got < 0) {
                           why = kUnreadable;
                           return std::string();
                         }
                         digest.add(buffer, static_cast<std::size_t>(got));
                       }
                       return digest.hex();
                     });
}

// Compares host names, so a drive that has moved to another letter is still found; with two
// letters on one host name the earlier wins. "" when none leads there.
std::string DosNameNow(const FileState& file) {
  const dos::DriveTable& drives = dos::TheDriveTable();
  auto matches = [&](const std::string& root) {
    dos::ResolvedName named = drives.resolve(root);
    return named.error == dos::FileError::None && named.drive &&
           named.drive->hostName() == file.drive;
  };
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    std::string root = std::string(1, letter) + ":\\";
    if (matches(root)) return root + file.path;
  }
  if (drives.currentLetter() == 0 && matches("\\")) return "\\" + file.path;
  return "";
}

std::string CommandLineOf(int argc, char** argv) {
  std::string line = "vorlset";
  for (int i = 1; i < argc; ++i) {
    std::string_view word = argv[i];
    line += ' ';
    if (Plain(word)) {
      line += word;
      continue;
    }
    line += '\'';
    // Nothing can be escaped inside single quotes, so a quote closes them, adds an escaped one and
    // opens them again: it's becomes 'it'\''s'.
    for (char c : word) line += c == '\'' ? std::string("'\\''") : std::string(1, c);
    line += '\'';
  }
  return line;
}

}  // namespace history
