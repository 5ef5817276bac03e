#include "dos/dosbox_config.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

namespace dos {

namespace {

std::string Lower(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower;
}

std::string_view Trimmed(std::string_view text) {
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
  if (name.size() > 4 && name.compare(name.size() - 4, 4, ".com") == 0) name.erase(name.size() - 4);
  return name;
}

const std::set<std::string> kSwitchesWithValue = {"-t",     "-size", "-freesize", "-label",
                                                  "-usecd", "-fs",   "-ide",      "-chs"};

struct MountLine {
  bool unmount = false;
  std::map<std::string, std::string> switches;  // lower-case switch -> value
  std::vector<std::string> positional;
};

MountLine Parse(const std::vector<std::string>& words) {
  MountLine line;
  for (std::size_t i = 1; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (word.size() > 1 && word.front() == '-') {
      std::string name = Lower(word);
      if (name == "-u") line.unmount = true;
      std::string value;
      if (kSwitchesWithValue.count(name) && i + 1 < words.size()) value = Lower(words[++i]);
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

std::string HostPath(const std::string& path, const std::string& folder, const std::string& home) {
  if (path == "~") return home;
  if (path.rfind("~/", 0) == 0) return home + path.substr(1);
  if (!path.empty() && path.front() == '/') return path;
  return folder + "/" + path;
}

bool EndsWith(const std::string& text, std::string_view end) {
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
  const std::string& image = line.positional[1];
  if (EndsWith(image, ".iso") || EndsWith(image, ".cue")) return "CD-ROM image";
  return "";
}

}  // namespace

void ReadDosboxConfig(std::string_view text, const std::string& file, const std::string& folder,
                      const std::string& home, DosboxDrives& drives) {
  bool inAutoexec = false;
  int number = 0;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = Trimmed(text.substr(start, end - start));
    start = end + 1;
    ++number;
    if (line.empty() || line.front() == '#') continue;
    if (line.front() == '[') {
      inAutoexec = Lower(line.substr(0, line.find(']') + 1)) == "[autoexec]";
      continue;
    }
    if (!inAutoexec) continue;
    std::vector<std::string> words = Words(line);
    std::string command = CommandName(words.front());
    if (command != "mount" && command != "imgmount") continue;
    MountLine mount = Parse(words);
    ConfigPlace place{file, number};
    if (mount.unmount) {
      if (!mount.positional.empty())
        if (char letter = DriveLetter(mount.positional[0])) drives.mounts.erase(letter);
      continue;
    }
    if (mount.positional.size() < 2) continue;  // shows the mounts, or asks DOSBox for help
    char letter = DriveLetter(mount.positional[0]);
    std::string path = HostPath(mount.positional[1], folder, home);
    if (letter == 0) {
      drives.skipped.push_back({mount.positional[0] + " (not a drive letter) " + path, place});
      continue;
    }
    std::string reason = SkipReason(command, mount);
    if (!reason.empty()) {
      drives.mounts.erase(letter);
      drives.skipped.push_back({std::string(1, letter) + ": " + reason + " " + path, place});
      continue;
    }
    drives.mounts[letter] = DosboxMount{path, place};
  }
}

DosboxDrives DosboxDrivesFromEnvironment() {
  DosboxDrives drives;
  const char* list = std::getenv("VORLANE_DOSBOX_CONF");
  if (!list) return drives;
  const char* home = std::getenv("HOME");  // as DOSBox takes ~
  std::stringstream files{std::string(list)};
  std::string file;
  while (std::getline(files, file, ':')) {
    if (file.empty()) continue;
    std::error_code ignored;
    std::ifstream in(file, std::ios::binary);
    std::string text(std::istreambuf_iterator<char>(in), {});
    if (!std::filesystem::is_regular_file(file, ignored) || !in.is_open() || in.bad()) {
      drives.unreadable.push_back(file);
      continue;
    }
    std::string folder = std::filesystem::absolute(file, ignored).parent_path().string();
    ReadDosboxConfig(text, file, folder, home ? home : "", drives);
  }
  return drives;
}

void AddDosboxDrives(std::map<char, std::string>& roots) {
  for (const auto& [letter, mount] : DosboxDrivesFromEnvironment().mounts)
    roots.emplace(letter, mount.path);
}

}  // namespace dos
