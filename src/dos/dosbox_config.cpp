/*
 * Turns the mount and imgmount lines of configuration files into a table of drive letters. Blocks
 * of a file go through LineSplitter, which hands whole lines to ConfigReader; that follows the
 * sections, splits a command into words and switches, and records a mount, a skipped line or an
 * unplaced letter. Each file works on its own copy of the drives found so far, and finish() puts
 * the copy in their place only if the file was not refused. So files must be handled in order,
 * each one finished before the next reader is made.
 */
#include "dos/dosbox_config.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <memory>

namespace dos {

namespace {

std::string Lower(std::string_view text) {
  std::string lower(text);
  // std::tolower is undefined for a negative char, hence the unsigned parameter: bytes above 127
  // occur in paths.
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower;
}

std::string_view Trimmed(std::string_view text) {
  // '\r' is stripped too, so files with CRLF line ends read the same as those with LF.
  std::size_t start = text.find_first_not_of(" \t\r");
  if (start == std::string_view::npos) return {};
  std::size_t end = text.find_last_not_of(" \t\r");
  return text.substr(start, end + 1 - start);
}

// Words as DOSBox splits a command line: blanks between them, double quotes around a word
// that holds blanks.
std::vector<std::string> Words(std::string_view line) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i == line.size()) break;
    std::string word;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') {
      // Quotes may open in the middle of a word and only their content is kept: a"b c"d is the one
      // word ab cd. An unclosed quote runs to the end of the line, and "" gives an empty word.
      if (line[i] == '"') {
        std::size_t close = line.find('"', i + 1);
        if (close == std::string_view::npos) close = line.size();
        word.append(line.substr(i + 1, close - i - 1));
        i = std::min(close + 1, line.size());
      } else {
        word += line[i++];
      }
    }
    words.push_back(std::move(word));
  }
  return words;
}

// "mount", "@MOUNT", "Z:\MOUNT.COM": the command's own name in lower case.
std::string CommandName(std::string_view word) {
  if (!word.empty() && word.front() == '@') word.remove_prefix(1);
  std::string name = Lower(word);
  if (name.rfind("z:\\", 0) == 0) name.erase(0, 3);
  // The size test keeps a word that is just ".com" from becoming empty. "@Z:\MOUNT.COM" loses its
  // '@', then "z:\", then ".com", and ends as "mount".
  if (name.size() > 4 && name.compare(name.size() - 4, 4, ".com") == 0) name.erase(name.size() - 4);
  return name;
}

// Constant data, not a set: a set of strings would be built at every start of vorlcmd.
constexpr std::array<std::string_view, 8> kSwitchesWithValue = {
    "-t", "-size", "-freesize", "-label", "-usecd", "-fs", "-ide", "-chs"};

// Compares exactly, so the name must already be in lower case.
bool TakesValue(std::string_view name) {
  return std::find(kSwitchesWithValue.begin(), kSwitchesWithValue.end(), name) !=
         kSwitchesWithValue.end();
}

struct MountLine {
  bool unmount = false;
  std::map<std::string, std::string> switches;  // lower-case switch -> value
  std::vector<std::string> positional;
};

// Starts at 1, since words[0] is the command. "imgmount c disk.img -t HDD" gives the positional
// words c and disk.img, and the switch -t with the value hdd.
MountLine Parse(const std::vector<std::string>& words) {
  MountLine line;
  for (std::size_t i = 1; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (word.size() > 1 && word.front() == '-') {
      std::string name = Lower(word);
      if (name == "-u") line.unmount = true;
      std::string value;
      // The next word is taken as the value even if it starts with '-', and is stepped over so
      // that it does not count as positional. A switch that ends the line gets an empty value; of
      // a repeated switch the last value stays.
      if (TakesValue(name) && i + 1 < words.size()) value = Lower(words[++i]);
      line.switches[name] = value;
    } else {
      line.positional.push_back(word);
    }
  }
  return line;
}

// "c", "C:": the upper-case letter; 0 for anything else.
char DriveLetter(std::string_view word) {
  if (word.size() == 2 && word[1] == ':') word.remove_suffix(1);
  if (word.size() != 1 || !std::isalpha(static_cast<unsigned char>(word[0]))) return 0;
  return static_cast<char>(std::toupper(static_cast<unsigned char>(word[0])));
}

bool IsRelative(const std::string& path) {
  // An empty path counts as relative, and so does "~name", because only "~" and "~/" stand for the
  // home folder.
  return path != "~" && path.rfind("~/", 0) != 0 && (path.empty() || path.front() != '/');
}

// A relative path stays as it is when the start folder is not known.
std::string HostPath(const std::string& path, const std::string& startFolder,
                     const std::string& home) {
  if (path == "~") return home;
  // Dropping just the '~' keeps the slash: with home /h, "~/dos" becomes /h/dos.
  if (path.rfind("~/", 0) == 0) return home + path.substr(1);
  if (!IsRelative(path) || startFolder.empty()) return path;
  return startFolder + "/" + path;
}

bool EndsWith(const std::string& text, std::string_view end) {
  // Only `text` is lowered, so `end` has to be given in lower case.
  return text.size() >= end.size() && Lower(text.substr(text.size() - end.size())) == end;
}

// Why this mount gives no drive here; empty when it gives one.
std::string SkipReason(const std::string& command, const MountLine& line) {
  auto type = line.switches.find("-t");
  std::string kind = type == line.switches.end() ? "" : type->second;
  if (command == "mount") {
    if (kind.empty() || kind == "dir") return "";
    if (kind == "cdrom") return "CD-ROM";
    if (kind == "floppy") return "floppy";
    if (kind == "overlay") return "overlay";
    return "type " + kind;
  }
  if (kind == "iso" || kind == "cdrom") return "CD-ROM image";
  if (kind == "floppy") return "floppy image";
  if (!kind.empty() && kind != "hdd") return "type " + kind;
  if (auto fs = line.switches.find("-fs"); fs != line.switches.end() && fs->second == "none")
    return "image without a file system";
  // Needs two positional words, which the caller has checked. The image's name decides even after
  // "-t hdd", so an .iso is still skipped.
  const std::string& image = line.positional[1];
  if (EndsWith(image, ".iso") || EndsWith(image, ".cue")) return "CD-ROM image";
  return "";
}

}  // namespace

namespace {

// One configuration file, line by line.
class ConfigReader {
 public:
  ConfigReader(const std::string& file, const std::string& startFolder, const std::string& home,
               DosboxDrives& drives)
      : file_(file), startFolder_(startFolder), home_(home), drives_(drives), found_(drives) {}

  // A line of up to kLongestDosboxLine bytes (more: `cut`, the rest of it not given); false once
  // the file is refused.
  bool line(std::string_view text, bool cut);
  // What the file gave, taken into the drives unless it was refused.
  void finish() {
    if (refused_.empty()) drives_ = std::move(found_);
  }
  const std::string& refused() const { return refused_; }

 private:
  const std::string& file_;
  const std::string& startFolder_;
  const std::string& home_;
  DosboxDrives& drives_;
  DosboxDrives found_;
  bool inAutoexec_ = false;
  int number_ = 0;
  std::string refused_;
};

bool ConfigReader::line(std::string_view text, bool cut) {
  // Counted before any test, so that blank lines, comments and other sections keep the numbers in
  // messages true to the file.
  ++number_;
  std::string_view line = Trimmed(text);
  if (line.empty() || line.front() == '#') return true;
  if (line.front() == '[') {
    // Without a ']', find gives npos and npos + 1 wraps to 0, so the name is empty and the section
    // is left. Text after the ']' is ignored.
    inAutoexec_ = Lower(line.substr(0, line.find(']') + 1)) == "[autoexec]";
    return true;
  }
  if (!inAutoexec_) return true;
  // Tested only after comments and other sections are out of the way: a line there may be of any
  // length without the file being refused.
  if (cut) {
    refused_ = "line " + std::to_string(number_) + " is longer than the " +
               std::to_string(kLongestDosboxLine) +
               " bytes that DOSBox runs of an [autoexec] line: not read";
    return false;
  }
  std::vector<std::string> words = Words(line);
  // The trimmed line is not empty and starts with no blank, so there is at least one word.
  std::string command = CommandName(words.front());
  if (command != "mount" && command != "imgmount") return true;
  MountLine mount = Parse(words);
  ConfigPlace place{file_, number_};
  if (mount.unmount) {
    if (!mount.positional.empty())
      if (char letter = DriveLetter(mount.positional[0])) {
        found_.mounts.erase(letter);
        found_.unplaced.erase(letter);
      }
    return true;
  }
  if (mount.positional.size() < 2) return true;  // shows the mounts, or asks DOSBox for help
  char letter = DriveLetter(mount.positional[0]);
  std::string path = HostPath(mount.positional[1], startFolder_, home_);
  if (letter == 0) {
    found_.skipped.push_back({mount.positional[0] + " (not a drive letter) " + path, place});
    return true;
  }
  std::string reason = SkipReason(command, mount);
  // The letter is cleared before the reason is looked at: a later CD-ROM line for C: takes away an
  // earlier folder on C:, and does not leave it showing.
  found_.mounts.erase(letter);
  found_.unplaced.erase(letter);
  if (!reason.empty()) {
    found_.skipped.push_back({std::string(1, letter) + ": " + reason + " " + path, place});
    return true;
  }
  // HostPath left the path relative only for want of a start folder. The letter goes into unplaced
  // as well as skipped, so that advice can be given for it by letter.
  if (startFolder_.empty() && IsRelative(path)) {
    found_.skipped.push_back({std::string(1, letter) + ": " + path +
                                  " (a relative path, which DOSBox takes from the folder it "
                                  "starts in: set VORLANE_DOSBOX_DIR to that folder)",
                              place});
    found_.unplaced[letter] = DosboxMount{path, place};
    return true;
  }
  found_.mounts[letter] = DosboxMount{path, place};
  return true;
}

// Splits blocks into lines, keeping at most kLongestDosboxLine bytes of each: a longer line is
// handed on as soon as it is known to be longer, and the rest of it is passed over.
class LineSplitter {
 public:
  explicit LineSplitter(ConfigReader& reader) : reader_(reader) {}
  bool add(std::string_view block) {
    while (!block.empty()) {
      std::size_t end = block.find('\n');
      std::string_view part = block.substr(0, end);
      if (!passingOver_) {
        // line_ never holds more than the limit, so this can't wrap. With 4000 bytes held the room
        // is 96: a part of 96 fits, while one of 97 makes the line cut.
        std::size_t room = kLongestDosboxLine - line_.size();
        line_.append(part.substr(0, std::min(room, part.size())));
        if (part.size() > room) {
          passingOver_ = true;
          bool going = reader_.line(line_, true);
          line_.clear();
          if (!going) return false;
        }
      }
      // No line end in this block: what was kept waits in line_ for the next block.
      if (end == std::string_view::npos) return true;
      if (!endLine()) return false;
      block.remove_prefix(end + 1);
    }
    return true;
  }
  // Gives the reader a last line that has no '\n'. After a cut line line_ is empty, so it is not
  // handed on twice.
  bool finish() { return line_.empty() ? true : endLine(); }

 private:
  bool endLine() {
    // A line being passed over was already given to the reader; giving it again would count it
    // twice.
    bool going = passingOver_ || reader_.line(line_, false);
    line_.clear();
    passingOver_ = false;
    return going;
  }
  ConfigReader& reader_;
  std::string line_;
  bool passingOver_ = false;
};

}  // namespace

bool ReadDosboxConfig(std::string_view text, const std::string& file,
                      const std::string& startFolder, const std::string& home, DosboxDrives& drives,
                      std::string* why) {
  ConfigReader reader(file, startFolder, home, drives);
  LineSplitter lines(reader);
  // Once a line is refused, what is left in the splitter must not reach the reader.
  if (lines.add(text)) lines.finish();
  reader.finish();
  if (why) *why = reader.refused();
  return reader.refused().empty();
}

DosboxDrives DosboxDrivesFromEnvironment() {
  DosboxDrives drives;
  const char* list = std::getenv("VORLANE_DOSBOX_CONF");
  if (!list) return drives;
  const char* home = std::getenv("HOME");  // as DOSBox takes ~
  std::string startFolder;
  if (const char* start = std::getenv("VORLANE_DOSBOX_DIR"); start && *start) {
    std::error_code ignored;
    // On an error the path comes back empty, which then counts as a start folder that is not
    // known.
    startFolder = std::filesystem::absolute(start, ignored).string();
    while (startFolder.size() > 1 && startFolder.back() == '/') startFolder.pop_back();
  }
  std::string_view files = list;
  while (!files.empty()) {
    std::size_t colon = files.find(':');
    std::string file(files.substr(0, colon));
    files.remove_prefix(colon == std::string_view::npos ? files.size() : colon + 1);
    // Empty names, as between the colons of "a::b" or after a last one, are passed over.
    if (file.empty()) continue;
    // Opened without waiting for a writer, then refused unless it is a regular file.
    int handle = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    struct stat info {};
    // Asked of the open handle and not of the path, so the answer is about the very file that will
    // be read.
    if (handle < 0 || fstat(handle, &info) != 0) {
      if (handle >= 0) ::close(handle);
      drives.unread.push_back({file, "cannot be read"});
      continue;
    }
    if (!S_ISREG(info.st_mode)) {
      ::close(handle);
      drives.unread.push_back({file, "not a regular file: not read"});
      continue;
    }
    // A named string, because the reader keeps a reference to it for the whole of this pass.
    std::string homeFolder = home ? home : "";
    ConfigReader reader(file, startFolder, homeFolder, drives);
    LineSplitter lines(reader);
    // Not on the stack: that would take this frame's 16 KiB at every start, configuration or
    // none, and fault in a page of stack there.
    constexpr std::size_t kBlockSize = 16 * 1024;
    // Left uninitialised; only the bytes that read() reports are looked at.
    auto block = std::make_unique_for_overwrite<char[]>(kBlockSize);
    bool going = true, failed = false;
    for (;;) {
      ssize_t got = ::read(handle, block.get(), kBlockSize);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) failed = true;
      if (got <= 0) break;
      going = lines.add(std::string_view(block.get(), static_cast<std::size_t>(got)));
      if (!going) break;
    }
    ::close(handle);
    if (going && !failed) lines.finish();
    // Leaving before finish() drops everything this file gave, even from blocks that were read
    // well; earlier files' drives stay.
    if (failed) {
      drives.unread.push_back({file, "cannot be read"});
      continue;
    }
    reader.finish();
    if (!reader.refused().empty()) drives.unread.push_back({file, reader.refused()});
  }
  return drives;
}

std::string UnplacedDosboxDriveAdvice(char letter) {
  // Reads the configuration files anew at each call.
  DosboxDrives drives = DosboxDrivesFromEnvironment();
  auto unplaced = drives.unplaced.find(letter);
  if (unplaced == drives.unplaced.end()) return "";
  const DosboxMount& mount = unplaced->second;
  return mount.place.file + ", line " + std::to_string(mount.place.line) + " mounts " +
         std::string(1, letter) + ": at the relative path " + mount.path +
         ", which DOSBox takes from the folder it starts in: set VORLANE_DOSBOX_DIR to that "
         "folder";
}

void AddDosboxDrives(std::map<char, std::string>& roots) {
  // emplace leaves a letter that is already in `roots` alone. Taking the member straight from the
  // returned value keeps that value alive for the whole loop.
  for (const auto& [letter, mount] : DosboxDrivesFromEnvironment().mounts)
    roots.emplace(letter, mount.path);
}

}  // namespace dos
