// The files that CONFIG.SYS and AUTOEXEC.BAT lines name, from any bytes: every named file has
// a full DOS path to look for (or says that a place is unknown), and the blocks a text comes in
// change nothing.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "switching/startup_names.h"

using namespace switching;

namespace {

// "C:\\...", or a name whose drive is no letter ("?:X"), kept as written for the drive to refuse.
bool IsFullPath(const std::string& path) {
  bool letter = !path.empty() && path[0] >= 'A' && path[0] <= 'Z';
  if (path.size() >= 2 && path[1] == ':' && !letter) return true;
  return path.size() >= 3 && letter && path[1] == ':' && path[2] == '\\';
}

void CheckNamed(const std::vector<NamedStartupFile>& named, bool config) {
  long before = 0;
  for (const NamedStartupFile& file : named) {
    if (file.line < 1 || file.line <= before) __builtin_trap();  // one file a line at most
    before = file.line;
    if (file.name.empty() || file.name.find('%') != std::string::npos) __builtin_trap();
    if (config != (file.role != StartupRole::Program)) __builtin_trap();
    if (config && file.candidates.size() != 1) __builtin_trap();
    if (file.candidates.empty() && !file.placesUnknown) __builtin_trap();
    for (const std::string& candidate : file.candidates)
      if (!IsFullPath(candidate)) __builtin_trap();
  }
}

// The same text handed over in blocks of `size` bytes.
std::vector<NamedStartupFile> InBlocks(std::string_view text, std::size_t size, bool config) {
  std::vector<NamedStartupFile> named;
  AutoexecReader reader;
  TextLines lines([&](long number, std::string_view line) {
    auto file = config ? NamedInConfigLine(number, line) : reader.read(number, line);
    if (file) named.push_back(*file);
  });
  for (std::size_t at = 0; at < text.size(); at += size)
    if (!lines.feed(text.substr(at, size))) break;
  lines.finish();
  return named;
}

bool Same(const std::vector<NamedStartupFile>& a, const std::vector<NamedStartupFile>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i].line != b[i].line || a[i].name != b[i].name || a[i].candidates != b[i].candidates ||
        a[i].directive != b[i].directive || a[i].placesUnknown != b[i].placesUnknown)
      return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::size_t block = data[0] % 16 + 1;
  std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::vector<NamedStartupFile> config = NamedInConfigSys(text);
  std::vector<NamedStartupFile> autoexec = NamedInAutoexec(text);
  CheckNamed(config, true);
  CheckNamed(autoexec, false);
  if (!Same(config, InBlocks(text, block, true)) || !Same(autoexec, InBlocks(text, block, false)))
    __builtin_trap();
  return 0;
}
