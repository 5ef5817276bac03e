#pragma once
// A file on a DOS drive read whole, byte for byte.

#include <string>
#include <string_view>

namespace options {

struct WholeFile {
  bool found = false;    // the file exists and could be read
  bool missing = false;  // there is no such file (or folder on its way)
  std::string bytes;
  std::string problem;  // why it was not read, when neither found nor missing
};

WholeFile ReadWholeFile(std::string_view dosName);

// The bytes before the first Ctrl-Z: what a text copy takes of a file.
std::string_view UpToCtrlZ(std::string_view bytes);

}  // namespace options
