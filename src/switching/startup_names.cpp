/*
 * Cuts the text of CONFIG.SYS and AUTOEXEC.BAT into lines and works out which file a line names
 * and the full DOS paths where it may lie. TextLines accepts blocks cut anywhere and passes on
 * numbered lines; it needs finish() after the last block. A CONFIG.SYS line is read on its own,
 * while AutoexecReader carries the current drive, each drive's directory and the path from line to
 * line, so it must get the lines in file order; GOTO is not followed. Where a place depends on a
 * variable it is marked unknown instead of guessed.
 */
#include "switching/startup_names.h"

#include <algorithm>
#include <array>

using namespace platform;
using namespace switching;

namespace switching {

namespace {

// DOS's end-of-file character in text files: what follows it is not read.
constexpr char kCtrlZ = '\x1a';

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

std::string_view SkipBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  return text;
}

std::string_view TrimBlanks(std::string_view text) {
  text = SkipBlanks(text);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// The text up to the first of `ends` (or its end); `text` keeps what follows.
std::string_view TakeWord(std::string_view& text, std::string_view ends) {
  // With no separator left, find_first_of gives npos and the minimum takes the whole text.
  std::size_t end = std::min(text.find_first_of(ends), text.size());
  std::string_view word = text.substr(0, end);
  // The separator itself stays at the front of the text, so callers can test it or must remove it.
  text.remove_prefix(end);
  return word;
}

// Switches before a name, as DEVICEHIGH (/L:1,12048;2 /S) and LH take them; each ends at one
// of `ends`.
std::string_view SkipSwitches(std::string_view text, std::string_view ends = " \t") {
  // "/L:1,12048;2 /S C:\X.SYS" leaves "C:\X.SYS". Each pass takes at least the slash, so the loop
  // ends.
  for (text = SkipBlanks(text); !text.empty() && text.front() == '/'; text = SkipBlanks(text))
    TakeWord(text, ends);
  return text;
}

bool HasExtension(std::string_view name) {
  std::size_t last = name.find_last_of(":\\");
  std::string_view file = last == std::string_view::npos ? name : name.substr(last + 1);
  return file.find('.') != std::string_view::npos;
}

// The three kinds of file a bare command can be, in the order DOS tries them.
constexpr std::array<const char*, 3> kRunnable = {".COM", ".EXE", ".BAT"};

void AddRunnable(std::vector<Text>& candidates, const Text& path) {
  if (HasExtension(path)) {
    candidates.push_back(path);
    return;
  }
  // The order matters to readers of the list, which follows DOS's own order of trying.
  for (const char* extension : kRunnable) candidates.push_back(path + extension);
}

Text InFolder(const Text& folder, std::string_view name) {
  // The root already ends in a backslash: "C:\" and "X" give "C:\X", not "C:\\X".
  if (!folder.empty() && folder.back() == '\\') return folder + Text(name);
  return folder + "\\" + Text(name);
}

// Upper case only, so names must be converted first. The letter also serves as index into the
// directories, where A is 0.
bool IsDriveLetter(char c) {
  return c >= 'A' && c <= 'Z';
}

// A drive that is no letter ("?:"): the name as written, which no drive resolves.
bool HasBadDrive(std::string_view name) {
  return name.size() >= 2 && name[1] == ':' && !IsDriveLetter(name[0]);
}

// CONFIG.SYS names a file from the root of the boot drive C: unless it gives a drive.
Text ConfigFullName(const Text& name) {
  // "DOS\X.SYS" becomes "C:\DOS\X.SYS", and "D:X.SYS" becomes "D:\X.SYS".
  if (HasBadDrive(name)) return name;
  bool drive = name.size() >= 2 && name[1] == ':';
  Text rest = drive ? name.substr(2) : name;
  Text letter = drive ? name.substr(0, 2) : Text("C:");
  return letter + (rest.empty() || rest.front() != '\\' ? "\\" : "") + rest;
}

struct ConfigDirective {
  std::string_view name;
  StartupRole role;
  bool takesSwitches;  // before the name: DEVICEHIGH's /L: and /S
};

constexpr ConfigDirective kConfigDirectives[] = {
    {"DEVICE", StartupRole::Driver, false},
    {"DEVICEHIGH", StartupRole::Driver, true},
    {"INSTALL", StartupRole::ResidentProgram, false},
    {"INSTALLHIGH", StartupRole::ResidentProgram, false},
    {"SHELL", StartupRole::CommandInterpreter, false},
};

// COMMAND.COM's own commands: they run no file. LH, LOADHIGH and CALL are read apart.
constexpr std::string_view kInternalCommands[] = {
    "BREAK", "CD",    "CHCP",  "CHDIR",    "CLS",  "COPY",   "CTTY", "DATE",   "DEL",
    "DIR",   "ECHO",  "ERASE", "EXIT",     "FOR",  "GOTO",   "IF",   "LOCK",   "MD",
    "MKDIR", "PATH",  "PAUSE", "PROMPT",   "RD",   "REM",    "REN",  "RENAME", "RMDIR",
    "SET",   "SHIFT", "TIME",  "TRUENAME", "TYPE", "UNLOCK", "VER",  "VERIFY", "VOL"};

// Where a command word ends: COMMAND.COM's separators and redirections.
constexpr std::string_view kWordEnds = " \t,;=/<>|";

// The internal command that `word` is, with the length of its name: "ECHO." and "CD\DOS" are
// ECHO and CD, whatever follows.
std::optional<std::string_view> InternalCommand(std::string_view word) {
  for (std::string_view name : kInternalCommands) {
    if (word.size() < name.size() || word.substr(0, name.size()) != name) continue;
    if (word.size() == name.size()) return name;
    // Only these characters may follow the name directly. A letter may not, so "CDROM" is not CD,
    // and no word can match two entries.
    if (std::string_view(".\\:[]+(").find(word[name.size()]) != std::string_view::npos) return name;
  }
  return std::nullopt;
}

}  // namespace

// CR, LF and CR LF each end one line. Returns false once the text has ended, so that the caller
// can stop sending blocks.
bool TextLines::feed(std::string_view block) {
  for (char c : block) {
    if (ended_) return false;
    if (c == kCtrlZ) {
      finish();
      return false;
    }
    if (c == '\n') {
      // The second half of a CR LF. The flag outlives the call, so a pair split between two blocks
      // still ends only one line.
      if (afterCr_) {
        afterCr_ = false;
        continue;
      }
      endLine();
      continue;
    }
    afterCr_ = false;
    if (c == '\r') {
      endLine();
      afterCr_ = true;
      continue;
    }
    pending_ = true;
    // Characters beyond the limit are dropped, but the line still ends where it should and the
    // numbering stays right.
    if (line_.size() < kKeptLineLength) line_ += c;
  }
  return !ended_;
}

void TextLines::endLine() {
  // The callback gets a view of line_, which is cleared next: it must copy what it wants to keep.
  each_(++number_, line_);
  line_.clear();
  pending_ = false;
}

void TextLines::finish() {
  if (ended_) return;
  // Text that ends with a line end gives no extra empty line. A second call does nothing.
  if (pending_) endLine();
  ended_ = true;
}

std::optional<NamedStartupFile> NamedInConfigLine(long number, std::string_view line) {
  std::string_view rest = SkipBlanks(line);
  // The ? ends the word as well, so "DEVICE?=C:\X.SYS" is read as DEVICE.
  Text directive = UpperCaseText(TakeWord(rest, " \t=?"));
  const ConfigDirective* known = nullptr;
  for (const ConfigDirective& entry : kConfigDirectives)
    if (directive == entry.name) known = &entry;
  if (!known) return std::nullopt;
  // DEVICEHIGH takes its switches before the = too: DEVICEHIGH /L:1,12048 /S=C:\DOS\X.SYS
  rest = known->takesSwitches ? SkipSwitches(rest, " \t=") : SkipBlanks(rest);
  if (!rest.empty() && rest.front() == '?') rest = SkipBlanks(rest.substr(1));
  // The = may be absent: a blank alone also parts the directive from its name.
  if (!rest.empty() && rest.front() == '=') rest = SkipBlanks(rest.substr(1));
  if (known->takesSwitches) {
    rest = SkipSwitches(rest);
    // DOS 5 wrote the size before the name: DEVICEHIGH SIZE=1A40 C:\NET\PROTMAN.DOS
    std::string_view size = "SIZE";
    // The length test comes first, so that the character after SIZE exists when it is read.
    if (rest.size() > size.size() && rest[size.size()] == '=' &&
        UpperCaseText(rest.substr(0, size.size())) == size) {
      TakeWord(rest, " \t");
      rest = SkipSwitches(rest);
    }
  }
  // Arguments are cut off: "C:\COMMAND.COM /P" gives "C:\COMMAND.COM".
  Text name = UpperCaseText(TakeWord(rest, " \t/"));
  if (name.empty() || name.find('%') != Text::npos) return std::nullopt;
  NamedStartupFile named;
  named.line = number;
  named.directive = directive;
  named.name = name;
  named.role = known->role;
  // There is a single candidate: no path is searched and no extension is added here.
  named.candidates = {ConfigFullName(name)};
  return named;
}

AutoexecReader::AutoexecReader() {
  // A known directory is "\" or like "\DOS\NET", without a final backslash. An empty string means
  // that it is not known.
  for (std::string& directory : directories_) directory = "\\";
}

// Completes a name from the current drive and directory; an empty name gives the current directory
// itself. `known` is only ever set to false, so the caller must set it to true beforehand.
Text AutoexecReader::fullName(std::string_view name, bool& known) const {
  if (HasBadDrive(name)) return Text(name);
  bool hasDrive = name.size() >= 2 && name[1] == ':';
  char drive = hasDrive ? name[0] : drive_;
  std::string_view rest = hasDrive ? name.substr(2) : name;
  if (drive == 0) {
    known = false;
    return "";
  }
  Text letter = Text(1, drive) + ":";
  // A path from the root does not need the drive's directory, so it stays usable when that is
  // unknown.
  if (!rest.empty() && rest.front() == '\\') return letter + Text(rest);
  const std::string& directory = directories_[drive - 'A'];
  if (directory.empty()) {
    known = false;
    return "";
  }
  // With C: at \DOS, "MOUSE" gives "C:\DOS\MOUSE" and "C:" gives "C:\DOS".
  return rest.empty() ? letter + directory : InFolder(letter + directory, rest);
}

void AutoexecReader::setPath(std::string_view value) {
  Text given = UpperCaseText(value);
  // %PATH% is the path so far, as COMMAND.COM puts it in.
  Text before;
  for (const Text& folder : path_) before += (before.empty() ? "" : ";") + folder;
  // Folders with a % are stored as "?", so the inserted text holds no % and the loop must end.
  // With C:\DOS set, "%PATH%;D:\TOOLS" becomes "C:\DOS;D:\TOOLS".
  for (std::size_t at; (at = given.find("%PATH%")) != Text::npos;) given.replace(at, 6, before);
  path_.clear();
  std::string_view rest = given;
  while (!rest.empty()) {
    std::string_view folder = TrimBlanks(TakeWord(rest, ";"));
    if (!rest.empty()) rest.remove_prefix(1);
    if (folder.empty()) continue;
    // The "?" keeps the place of a folder that cannot be known; read() then marks the file's
    // places as unknown.
    path_.push_back(folder.find('%') == std::string_view::npos ? Text(folder) : Text("?"));
  }
}

// Changes the directory of the drive named, or of the current one, but not the current drive
// itself.
void AutoexecReader::changeDirectory(std::string_view argument) {
  argument = TrimBlanks(argument);
  Text target = UpperCaseText(argument);
  if (HasBadDrive(target)) return;  // DOS refuses it: nothing changes
  bool hasDrive = target.size() >= 2 && target[1] == ':';
  char drive = hasDrive ? target[0] : drive_;
  std::string_view rest = std::string_view(target).substr(hasDrive ? 2 : 0);
  if (rest.empty() || drive == 0) return;  // CD alone, or CD D:, shows the directory
  std::string& directory = directories_[drive - 'A'];
  if (rest.find('%') != std::string_view::npos) {
    // Unknown from here on, until a CD with a path from the root sets it again.
    directory.clear();
    return;
  }
  std::vector<std::string> parts;
  // A relative path starts from the parts of the old directory: from \DOS\NET, "..\TOOLS" drops
  // NET, adds TOOLS and gives \DOS\TOOLS.
  if (rest.front() != '\\') {
    if (directory.empty()) return;
    std::string_view old = directory;
    while (!old.empty()) {
      std::string_view part = TakeWord(old, "\\");
      if (!old.empty()) old.remove_prefix(1);
      if (!part.empty()) parts.emplace_back(part);
    }
  }
  while (!rest.empty()) {
    std::string_view part = TakeWord(rest, "\\");
    if (!rest.empty()) rest.remove_prefix(1);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // At the root there is nothing to drop, and ".." has no effect.
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.emplace_back(part);
  }
  directory.clear();
  for (const std::string& part : parts) directory += "\\" + part;
  if (directory.empty()) directory = "\\";
}

// Returns the file that the line runs, or nothing after noting a change of drive, directory or
// path.
std::optional<NamedStartupFile> AutoexecReader::read(long number, std::string_view line) {
  std::string_view rest = line;
  while (!rest.empty() && std::string_view(" \t@,;=").find(rest.front()) != std::string_view::npos)
    rest.remove_prefix(1);
  if (rest.empty() || rest.front() == ':') return std::nullopt;  // a label, or nothing
  NamedStartupFile named;
  named.line = number;
  // At most one prefix is taken, LH, LOADHIGH or CALL; the word after it is the command.
  for (int prefixes = 0;; ++prefixes) {
    Text word = UpperCaseText(TakeWord(rest, kWordEnds));
    if (word.empty()) return std::nullopt;
    if (prefixes == 0 && (word == "LH" || word == "LOADHIGH")) {
      named.directive = word;
      rest = SkipSwitches(rest);
      continue;
    }
    if (named.directive.empty() && word == "CALL") {
      named.directive = word;
      rest = SkipBlanks(rest);
      continue;
    }
    if (word.size() == 2 && word[1] == ':') {  // a change of drive
      // Counts only when the letter stands alone on the line, without a prefix.
      if (TrimBlanks(rest).empty() && named.directive.empty() && IsDriveLetter(word[0]))
        drive_ = word[0];
      return std::nullopt;
    }
    // A variable: not known here. A quote or a wildcard: no file's name, whatever the drive
    // holds (the list's quoted description line is one).
    if (word.find_first_of("%\"*?") != Text::npos) return std::nullopt;
    if (std::optional<std::string_view> internal = InternalCommand(word)) {
      if (!named.directive.empty()) return std::nullopt;
      // Goes back to the end of the command's name in the original line. For "CD\DOS" the word
      // ends at 6 and holds 4 characters beyond CD, so the argument starts at 2: "\DOS". This
      // relies on upper-casing keeping the length.
      std::string_view argument = std::string_view(line).substr(
          static_cast<std::size_t>(rest.data() - line.data()) - (word.size() - internal->size()));
      if (*internal == "PATH") {
        argument = SkipBlanks(argument);
        if (!argument.empty() && argument.front() == '=') argument.remove_prefix(1);
        argument = TrimBlanks(argument);
        // "PATH ;" empties the path, while PATH alone leaves it as it is.
        if (argument == ";")
          path_.clear();
        else if (!argument.empty())
          setPath(argument);
      } else if (*internal == "SET") {
        argument = SkipBlanks(argument);
        std::size_t equals = argument.find('=');
        // The name is compared up to the =, blanks included, so "SET PATH =" does not touch the
        // path.
        if (equals != std::string_view::npos && UpperCaseText(argument.substr(0, equals)) == "PATH")
          setPath(argument.substr(equals + 1));
      } else if (*internal == "CD" || *internal == "CHDIR") {
        changeDirectory(argument);
      }
      // This also ends lines with IF or FOR: a command inside them is not looked at.
      return std::nullopt;
    }
    named.name = word;
    break;
  }
  named.role = StartupRole::Program;
  bool known = true;
  if (named.name.find_first_of(":\\") != Text::npos) {
    Text full = fullName(named.name, known);
    if (known) AddRunnable(named.candidates, full);
  } else {
    // The current directory comes first, then the path in its order. With C: at the root and
    // C:\DOS as path, MOUSE gets six candidates, C:\MOUSE.COM to C:\DOS\MOUSE.BAT.
    Text here = fullName("", known);
    if (known) AddRunnable(named.candidates, InFolder(here, named.name));
    for (const Text& folder : path_) {
      bool folderKnown = folder != "?";
      // A relative path folder is completed from the directory current at this line, not at the
      // line that set the path.
      Text full = folderKnown ? fullName(folder, folderKnown) : Text();
      if (folderKnown)
        AddRunnable(named.candidates, InFolder(full, named.name));
      else
        known = false;
    }
  }
  // The candidates may then be incomplete: finding one still proves the file is there, but finding
  // none proves nothing.
  named.placesUnknown = !known;
  return named;
}

std::vector<NamedStartupFile> NamedInConfigSys(std::string_view text) {
  std::vector<NamedStartupFile> named;
  TextLines lines([&](long number, std::string_view line) {
    if (auto file = NamedInConfigLine(number, line)) named.push_back(*file);
  });
  lines.feed(text);
  lines.finish();
  return named;
}

std::vector<NamedStartupFile> NamedInAutoexec(std::string_view text) {
  std::vector<NamedStartupFile> named;
  // One reader serves all lines, since each may depend on the changes made by earlier ones.
  AutoexecReader reader;
  TextLines lines([&](long number, std::string_view line) {
    if (auto file = reader.read(number, line)) named.push_back(*file);
  });
  lines.feed(text);
  lines.finish();
  return named;
}

}  // namespace switching
