#include "options/file_diff.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>

#include "dos/cp437.h"
#include "dos/write_all.h"
#include "options/plain_output.h"
#include "options/whole_file.h"

using namespace options;

extern char** environ;

namespace options {

namespace {

constexpr const char* kDiffProgram = "/usr/bin/diff";

// Every byte as its glyph, except the line ends and tabs that diff works with; so nothing in
// a file can act on the terminal, and two texts compare as their bytes do. Fed block by block;
// a CR at a block's end waits for the next block to know whether a LF follows.
class Displayable {
 public:
  void add(std::string_view text) {
    for (char c : text) {
      if (pendingCr_) {
        pendingCr_ = false;
        if (c == '\n')
          shown_ += '\r';
        else
          dos::AppendUtf8(shown_, dos::GlyphOf('\r'));
      }
      unsigned char code = static_cast<unsigned char>(c);
      if (code == '\r')
        pendingCr_ = true;
      else if (code == '\n' || code == '\t' || (code >= 0x20 && code < 0x7f))
        shown_ += c;
      else
        dos::AppendUtf8(shown_, dos::GlyphOf(code));
    }
  }
  // What is shown so far, taken.
  std::string take(bool atEnd) {
    if (atEnd && pendingCr_) {
      pendingCr_ = false;
      dos::AppendUtf8(shown_, dos::GlyphOf('\r'));
    }
    return std::exchange(shown_, {});
  }

 private:
  std::string shown_;
  bool pendingCr_ = false;
};

std::string Shown(std::string_view text) {
  Displayable shown;
  shown.add(text);
  return shown.take(true);
}

// A file's text, as shown, in a temporary file of its own.
class TemporaryText {
 public:
  // The file `dosName`, read block by block.
  explicit TemporaryText(std::string_view dosName)
      : TemporaryText([&](const std::function<bool(std::string_view)>& each) {
          ReadInBlocks(dosName, each);
        }) {}
  // Bytes in hand.
  struct Bytes {
    std::string_view bytes;
  };
  explicit TemporaryText(Bytes given)
      : TemporaryText(
            [&](const std::function<bool(std::string_view)>& each) { each(given.bytes); }) {}
  ~TemporaryText() {
    if (!path_.empty()) unlink(path_.c_str());
  }
  const std::string& path() const { return path_; }

 private:
  using Blocks = std::function<void(const std::function<bool(std::string_view)>&)>;
  explicit TemporaryText(const Blocks& blocks) {
    const char* folder = std::getenv("TMPDIR");
    path_ = std::string(folder && *folder ? folder : "/tmp") + "/vorlset-diff-XXXXXX";
    int handle = mkstemp(path_.data());
    if (handle < 0) {
      path_.clear();
      return;
    }
    Displayable shown;
    bool written = true;
    blocks([&](std::string_view block) {
      std::string_view text = UpToCtrlZ(block);
      shown.add(text);
      written = WriteAll(handle, shown.take(false));
      return written && text.size() == block.size();
    });
    if (!written || !WriteAll(handle, shown.take(true))) {
      unlink(path_.c_str());
      path_.clear();
    }
    close(handle);
  }

  std::string path_;
};

bool Coloured() {
  const char* noColour = std::getenv("NO_COLOR");
  return OutputIsTerminal() && !(noColour && *noColour);
}

}  // namespace

namespace {

DiffShown RunDiff(std::string_view oldLabel, const TemporaryText& oldFile,
                  std::string_view newLabel, const TemporaryText& newFile) {
  std::string program = kDiffProgram, unified = "-u",
              colour = Coloured() ? "--color=always" : "--color=never", labelSwitch = "--label",
              oldName = Shown(oldLabel), newName = Shown(newLabel), oldPath = oldFile.path(),
              newPath = newFile.path();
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

}  // namespace

DiffShown ShowDifference(std::string_view oldLabel, std::string_view oldName,
                         std::string_view newLabel, std::string_view newName) {
  return RunDiff(oldLabel, TemporaryText(oldName), newLabel, TemporaryText(newName));
}

DiffShown ShowTextDifference(std::string_view oldLabel, std::string_view oldText,
                             std::string_view newLabel, std::string_view newText) {
  return RunDiff(oldLabel, TemporaryText(TemporaryText::Bytes{oldText}), newLabel,
                 TemporaryText(TemporaryText::Bytes{newText}));
}

}  // namespace options
