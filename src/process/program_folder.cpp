#include "process/program_folder.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>

namespace process {

namespace {
std::string FolderOf(const std::string& path) {
  return path.substr(0, path.find_last_of('/'));
}
}  // namespace

std::string FindProgramFolder(const char* argumentZero) {
  char self[PATH_MAX];
  ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  if (length > 0 && self[0] == '/')
    return FolderOf(std::string(self, static_cast<std::size_t>(length)));
  // A name found on PATH tells nothing of where it was found: only a path will do.
  std::string given = argumentZero ? argumentZero : "";
  char resolved[PATH_MAX];
  if (given.find('/') != std::string::npos && realpath(given.c_str(), resolved))
    return FolderOf(resolved);
  return "";
}

}  // namespace process
