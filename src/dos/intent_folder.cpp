/*
 * Picks the state folder from the environment and derives the "intent" folder in it; finding the
 * name creates nothing, while making it also flushes the folders whose entries changed.
 */
#include "dos/intent_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>

namespace dos {

namespace {

std::string StateFolder() {
  // Taken as given, even a relative path; unset, empty or "off" falls through to the next choice,
  // where a path must be absolute.
  if (const char* named = std::getenv("VORLANE_HISTORY");
      named && *named && std::string_view(named) != "off")
    return named;
  if (const char* state = std::getenv("XDG_STATE_HOME"); state && state[0] == '/')
    return std::string(state) + "/vorlane";
  if (const char* home = std::getenv("HOME"); home && home[0] == '/')
    return std::string(home) + "/.local/state/vorlane";
  return "";
}

bool MadeOrThere(const std::string& folder) {
  return ::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST;
}

void Flush(const std::string& folder) {
  if (int handle = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); handle >= 0) {
    fsync(handle);
    ::close(handle);
  }
}

}  // namespace

std::string IntentFolder() {
  std::string state = StateFolder();
  return state.empty() ? "" : state + "/intent";
}

bool MakeIntentFolder() {
  std::string state = StateFolder();
  if (state.empty()) return false;
  std::size_t slash = state.find_last_of('/');
  // The state folder's entry lives in its parent: "/a/b" gives "/a", "/a" gives "/", "a" gives
  // ".".
  std::string parent = slash == std::string::npos ? "." : slash == 0 ? "/" : state.substr(0, slash);
  if (!MadeOrThere(state) || !MadeOrThere(state + "/intent")) return false;
  Flush(state);
  Flush(parent);
  return true;
}

}  // namespace dos
