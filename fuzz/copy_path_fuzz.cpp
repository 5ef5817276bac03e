// vorlcmd's whole copy path (parse, resolve, replace) on two temporary drive folders full of
// links, one of them leading out: whatever the command line, nothing outside the drives changes
// and no temporary file stays behind.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>

#include "dos/drives.h"
#include "interpreter/command_line.h"
#include "interpreter/copy_command.h"
#include "temporary_folder.h"

namespace fs = std::filesystem;

namespace {

struct Place {
  std::string base, c, d, outside;
};

void Write(const std::string& path, const std::string& content) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

// Everything below `root`: each file's content, each link's target, each folder.
std::map<std::string, std::string> Snapshot(const std::string& root) {
  std::map<std::string, std::string> all;
  for (auto& entry : fs::recursive_directory_iterator(root)) {
    std::string path = entry.path().string();
    if (entry.is_symlink()) {
      all[path] = "link " + fs::read_symlink(entry.path()).string();
    } else if (entry.is_directory()) {
      all[path] = "folder";
    } else {
      std::ifstream in(entry.path(), std::ios::binary);
      std::stringstream content;
      content << in.rdbuf();
      all[path] = "file " + content.str();
    }
  }
  return all;
}

// Fills the drives afresh, their folders kept (the drive table holds them open).
void Fill(const Place& place) {
  for (const std::string& root : {place.c, place.d})
    for (auto& entry : fs::directory_iterator(root)) fs::remove_all(entry.path());
  Write(place.c + "/CONFIG.SYS", "FILES=20\r\n");
  Write(place.c + "/CFG/bootcfg.001", "FILES=30\x1a tail");
  Write(place.c + "/WINDOWS/WIN.INI", "[windows]\r\n");
  Write(place.d + "/DFILE.TXT", "on d");
  struct Link {
    std::string name, target;
  } links[] = {
      {"OUT.LNK", place.outside + "/SECRET.TXT"},
      {"DANGLE.LNK", place.outside + "/NEW.TXT"},
      {"DIROUT", place.outside},
      {"UP.LNK", "../outside/SECRET.TXT"},
      {"CFG/UP2.LNK", "../../outside/SUB"},
      {"IN.LNK", "CONFIG.SYS"},
      {"CHAIN.LNK", "OUT.LNK"},
      {"TOD.LNK", place.d + "/DFILE.TXT"},
      {"DIRD", place.d},
      {"LOOP1", "LOOP2"},
      {"LOOP2", "LOOP1"},
      {"WINDOWS/SYSTEM.INI", "../../outside/SYSTEM.INI"},
  };
  for (const Link& link : links) fs::create_symlink(link.target, place.c + "/" + link.name);
}

const Place& ThePlace() {
  static Place place = [] {
    static TemporaryFolder folder;
    Place made;
    made.base = folder.path();
    made.c = made.base + "/c";
    made.d = made.base + "/d";
    made.outside = made.base + "/outside";
    fs::create_directories(made.c);
    fs::create_directories(made.d);
    Write(made.outside + "/SECRET.TXT", "secret");
    Write(made.outside + "/SYSTEM.INI", "outside ini");
    Write(made.outside + "/SUB/INNER.TXT", "inner");
    Fill(made);
    return made;
  }();
  return place;
}

bool HasTemporary(const std::string& root) {
  for (auto& entry : fs::recursive_directory_iterator(root))
    if (entry.path().filename().string().rfind(".vorlcmd-", 0) == 0) return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 300) return 0;
  const Place& place = ThePlace();
  static const std::map<std::string, std::string> outside = Snapshot(place.outside);
  static dos::DriveTable drives({{'C', place.c}, {'D', place.d}}, place.c + "/CFG");
  static int runs = 0;
  if (++runs % 200 == 0) Fill(place);

  std::string_view line(reinterpret_cast<const char*>(data), size);
  interpreter::CarryOut(interpreter::ParseCommandLine(line), drives);
  if (Snapshot(place.outside) != outside) __builtin_trap();
  if (HasTemporary(place.c) || HasTemporary(place.d)) __builtin_trap();
  // Whatever was replaced through a link was its target: the links are still there.
  for (const char* link : {"OUT.LNK", "DANGLE.LNK", "UP.LNK", "IN.LNK", "TOD.LNK"})
    if (!fs::is_symlink(place.c + "/" + link)) __builtin_trap();
  return 0;
}
