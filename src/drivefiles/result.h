#pragma once
// What this layer answers: whether what was asked was done, why not, and the lines for the host
// user that the drives gave on the way. The caller decides where those lines go.

#include <string>
#include <vector>

namespace drivefiles {

struct Result {
  bool done = false;
  std::string problem;                 // why not done, in words for the host user
  std::vector<std::string> hostLines;  // the drives' own lines, each once

  void note(const std::string& line);
  void noteAll(const Result& other);
};

}  // namespace drivefiles
