#include "options/file_diff.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "dos/cp437.h"
#include "dos/write_all.h"
#include "options/plain_output.h"

using namespace options;

extern char** environ;

namespace options {

namespace {

constexpr const char* kDiffProgram = "/usr/bin/diff";

// Every byte as its glyph, except the line ends and tabs that diff works with; so nothing in
// a file can act on the terminal, and two texts compare as their bytes do.
std::string Displayable(std::string_view text) {
  std::string shown;
  for (std::size_t i = 0; i < text.size(); ++i) {
    unsigned char code = static_cast<unsigned char>(text[i]);
    bool lineEnd = code == '\n' || (code == '\r' && i + 1 < text.size() && text[i + 1] == '\n');
    if (lineEnd || code == '\t' || (code >= 0x20 && code < 0x7f))
      shown += static_cast<char>(code);
    else
      dos::AppendUtf8(shown, dos::GlyphOf(code));
  }
  return shown;
}

class TemporaryText {
 public:
  explicit TemporaryText(std::string_view text) {
    const char* folder = std::getenv("TMPDIR");
    path_ = std::string(folder && *folder ? folder : "/tmp") + "/vorlset-diff-XXXXXX";
    int handle = mkstemp(path_.data());
    if (handle < 0) {
      path_.clear();
      return;
    }
    if (!WriteAll(handle, text)) path_.clear();
    close(handle);
  }
  ~TemporaryText() {
    if (!path_.empty()) unlink(path_.c_str());
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace

DiffShown ShowDifference(std::string_view oldLabel, std::string_view oldText,
                         std::string_view newLabel, std::string_view newText) {
  TemporaryText oldFile(Displayable(oldText)), newFile(Displayable(newText));
  std::string program = kDiffProgram, unified = "-u",
              colour = OutputIsTerminal() ? "--color=always" : "--color=never",
              labelSwitch = "--label", oldName = Displayable(oldLabel),
              newName = Displayable(newLabel), oldPath = oldFile.path(), newPath = newFile.path();
  char* arguments[] = {
      program.data(),     unified.data(), colour.data(),  labelSwitch.data(), oldName.data(),
      labelSwitch.data(), newName.data(), oldPath.data(), newPath.data(),     nullptr};
  if (oldPath.empty() || newPath.empty()) return DiffShown::DiffMissing;
  // SIGPIPE is ignored here; diff gets it back, so a reader that stops early ends it quietly.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  pid_t child = -1;
  int started = posix_spawn(&child, program.c_str(), nullptr, &attributes, arguments, environ);
  posix_spawnattr_destroy(&attributes);
  if (started != 0) return DiffShown::DiffMissing;
  int status = 0;
  while (waitpid(child, &status, 0) < 0)
    if (errno != EINTR) return DiffShown::DiffMissing;
  if (WIFSIGNALED(status) && WTERMSIG(status) == SIGPIPE) return DiffShown::Shown;
  // diff says 1 when the texts differ, 2 when it could not compare them.
  bool compared = WIFEXITED(status) && WEXITSTATUS(status) <= 1;
  return compared ? DiffShown::Shown : DiffShown::DiffMissing;
}

}  // namespace options
