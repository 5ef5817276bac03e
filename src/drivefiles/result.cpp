/*
 * Gathers the drives' lines for the host user, each once and in the order they first came; noteAll
 * and noteResolved both go through note, which drops empty lines and repeats.
 */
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

void Result::noteResolved(std::string_view dosName, const dos::ResolvedName& resolved) {
  // Passed on unchecked, since note ignores an empty problem.
  note(resolved.problem);
  if (!resolved.unusedHostName.empty())
    note(dos::UpperCaseName(dosName) + ": its folder holds both " + resolved.hostName + " and " +
         resolved.unusedHostName + ", two host names of one DOS name; this run uses " +
         resolved.hostName + ", and " + resolved.unusedHostName + " is not used");
}

}  // namespace drivefiles
