#include "support/copy_pause.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "support/proc_text.h"

CopyPause::CopyPause() {
  std::string pattern = std::filesystem::temp_directory_path().string() + "/vorlane-pause-XXXXXX";
  if (!mkdtemp(pattern.data())) throw std::runtime_error("no folder for the pause");
  folder_ = pattern;
  if (mkfifo((folder_ + "/copying").c_str(), 0600) != 0 ||
      mkfifo((folder_ + "/go").c_str(), 0600) != 0)
    throw std::runtime_error("no FIFOs for the pause");
  // Read and write: a copier's open never waits, and its close is no end of the stream.
  copying_ = open((folder_ + "/copying").c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
}

CopyPause::~CopyPause() {
  if (copying_ >= 0) close(copying_);
  std::error_code error;
  std::filesystem::remove_all(folder_, error);
}

std::string CopyPause::environmentEntry() const {
  return "VORLANE_TEST_PAUSE=" + folder_;
}

std::optional<CopyPause::Held> CopyPause::next(pid_t run) {
  for (;;) {
    if (std::size_t end = pending_.find('\n'); end != std::string::npos) {
      std::string line = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      std::size_t blank = line.find(' ');
      held_ = static_cast<pid_t>(std::atol(line.c_str()));
      return Held{held_, blank == std::string::npos ? "" : line.substr(blank + 1)};
    }
    pollfd wanted{copying_, POLLIN, 0};
    // The wait is for either of two events; the period only bounds how late an ended run is seen.
    if (poll(&wanted, 1, 50) > 0) {
      char buffer[4096];
      ssize_t got = read(copying_, buffer, sizeof buffer);
      if (got > 0) pending_.append(buffer, static_cast<std::size_t>(got));
      continue;
    }
    siginfo_t info{};
    if (waitid(P_PID, static_cast<id_t>(run), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
        info.si_pid == run)
      return std::nullopt;
  }
}

namespace {

// There and running: no zombie that its parent has not waited for yet.
bool Running(pid_t pid) {
  std::string stat = ProcText("/proc/" + std::to_string(pid) + "/stat");
  std::size_t state = stat.rfind(')');
  return state != std::string::npos && state + 2 < stat.size() && stat[state + 2] != 'Z';
}

}  // namespace

void CopyPause::release() {
  for (;;) {
    int go = open((folder_ + "/go").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (go >= 0) {
      char byte = 'g';
      (void)!write(go, &byte, 1);
      close(go);
      return;
    }
    // Not yet waiting on "go", or gone (killed): the loop ends either way.
    if (errno != ENXIO || !Running(held_)) return;
    poll(nullptr, 0, 1);
  }
}
