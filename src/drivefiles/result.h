#pragma once
// What this layer answers: whether what was asked was done, why not, and the lines for the host
// user that the drives gave on the way. The caller decides where those lines go.

#include <string>
#include <string_view>
#include <vector>

#include "dos/drives.h"

namespace drivefiles {

struct Result {
  bool done = false;
  std::string problem;                 // why not done, in words for the host user
  std::vector<std::string> hostLines;  // the drives' own lines, each once

  void note(const std::string& line);
  void noteAll(const Result& other);
  // What the drive said of a name it resolved: its problem, and another host file of the same
  // DOS name that is not used.
  void noteResolved(std::string_view dosName, const dos::ResolvedName& resolved);
};

}  // namespace drivefiles
