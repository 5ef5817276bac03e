// Command lines built from settings-file values (the Windows directory and the working
// directory) as the Windows switch builds them, then split as vorlcmd splits them: no value
// that the program accepts ever becomes a switch or a redirection, or changes the command.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "interpreter/command_line.h"

namespace {

constexpr std::size_t kLongestCommand = 124;

// The program refuses these values before its first command: they would redirect, pipe or
// start a switch.
bool Refused(std::string_view value) {
  return value.find_first_of("<>|/") != std::string_view::npos;
}

struct Built {
  std::string line;
  bool toNull;  // ends in ">nul:"
};

// The command lines of the Windows switch, as the switch puts them together.
std::vector<Built> WindowsSwitchLines(const std::string& w, const std::string& d, bool firstLevel) {
  std::vector<Built> lines;
  for (std::string ini : {"win", "system", "progman"})
    lines.push_back(
        {"copy " + w + "\\" + ini + ".ini " + w + "\\" + ini + ".00x /a /v >nul:", true});
  const char* sources[] = {"winini", "sysini", "progini"};
  const char* targets[] = {"win", "system", "progman"};
  for (int i = 0; i < 3; ++i) {
    std::string from =
        firstLevel ? d + "\\" + sources[i] + ".001" : std::string(sources[i]) + ".003";
    lines.push_back({"copy " + from + " " + w + "\\" + targets[i] + ".ini /a /v", false});
  }
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  if (input.empty()) return 0;
  // The first byte picks the level, the rest is the two values split at the first NUL.
  bool firstLevel = (input[0] & 1) != 0;
  input.remove_prefix(1);
  std::size_t cut = input.find('\0');
  std::string windowsDir(input.substr(0, cut));
  std::string workingDir(cut == std::string_view::npos ? "" : input.substr(cut + 1));
  if (Refused(windowsDir) || (firstLevel && Refused(workingDir))) return 0;

  for (const Built& built : WindowsSwitchLines(windowsDir, workingDir, firstLevel)) {
    if (built.line.size() > kLongestCommand) continue;  // never handed over
    interpreter::ParsedLine parsed = interpreter::ParseCommandLine(built.line);
    if (parsed.kind != interpreter::ParsedLine::Kind::Copy) __builtin_trap();
    using Target = interpreter::OutputRedirection::Target;
    if (parsed.output.target != (built.toNull ? Target::NullDevice : Target::Inherited))
      __builtin_trap();
    if (!parsed.verify || parsed.names.size() < 2) __builtin_trap();
    // The only switches are the command's own: /a on the destination, /v.
    if (parsed.names.back().mode != interpreter::TransferMode::Ascii) __builtin_trap();
    for (std::size_t i = 0; i + 1 < parsed.names.size(); ++i)
      if (parsed.names[i].mode != interpreter::TransferMode::Unset) __builtin_trap();
  }
  return 0;
}
