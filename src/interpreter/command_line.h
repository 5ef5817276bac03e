#pragma once
// The command line as the DOS interpreter splits it: a pure parse, carried out elsewhere.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "interpreter/messages.h"

namespace interpreter {

enum class TransferMode { Unset, Ascii, Binary };

struct CopyName {
  std::string name;  // as typed
  TransferMode mode = TransferMode::Unset;
  bool operator==(const CopyName&) const = default;
};

struct OutputRedirection {
  enum class Target { Inherited, NullDevice, File } target = Target::Inherited;
  std::string name;
  bool operator==(const OutputRedirection&) const = default;
};

struct ParsedLine {
  enum class Kind { Empty, Copy, Refused } kind = Kind::Empty;
  Message refusal = Message::BadCommand;  // for Refused
  std::string refusalDetail;
  std::vector<CopyName> names;  // sources, then the destination
  bool verify = false;
  OutputRedirection output;
};

ParsedLine ParseCommandLine(std::string_view line);

}  // namespace interpreter
