// vorlcmd's command lines: the tokenizer and the parser.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "interpreter/command_line.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  interpreter::ParsedLine parsed =
      interpreter::ParseCommandLine(std::string_view(reinterpret_cast<const char*>(data), size));
  for (const interpreter::CopyName& name : parsed.names)
    if (name.name.empty()) __builtin_trap();  // a name is never empty
  return 0;
}
