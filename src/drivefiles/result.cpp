#include "drivefiles/result.h"

#include <algorithm>

namespace drivefiles {

void Result::note(const std::string& line) {
  if (!line.empty() && std::find(hostLines.begin(), hostLines.end(), line) == hostLines.end())
    hostLines.push_back(line);
}

void Result::noteAll(const Result& other) {
  for (const std::string& line : other.hostLines) note(line);
}

}  // namespace drivefiles
