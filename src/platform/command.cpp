#include "platform/command.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>

#include "platform/console.h"
#include "platform/ending.h"

extern char** environ;

namespace {

// The first entry spelled exactly COMSPEC=, as DOS looks it up.
std::string InterpreterPath() {
  constexpr std::string_view kKey = "COMSPEC=";
  for (char** entry = environ; entry && *entry; ++entry)
    if (std::strncmp(*entry, kKey.data(), kKey.size()) == 0) return *entry + kKey.size();
  char self[PATH_MAX];
  ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0) return "vorlcmd";
  std::string path(self, static_cast<std::size_t>(length));
  return path.substr(0, path.find_last_of('/') + 1) + "vorlcmd";
}

// SIGINT and SIGQUIT are the command's while it runs.
class SignalsIgnored {
 public:
  SignalsIgnored() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGINT, &ignore, &savedInt_);
    sigaction(SIGQUIT, &ignore, &savedQuit_);
  }
  ~SignalsIgnored() {
    sigaction(SIGINT, &savedInt_, nullptr);
    sigaction(SIGQUIT, &savedQuit_, nullptr);
  }

 private:
  struct sigaction savedInt_ {};
  struct sigaction savedQuit_ {};
};

class SpawnSettings {
 public:
  SpawnSettings() {
    posix_spawnattr_init(&attributes_);
    posix_spawn_file_actions_init(&actions_);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int signal : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGPIPE}) sigaddset(&defaults, signal);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes_, &defaults);
    posix_spawnattr_setsigmask(&attributes_, &none);
    posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  }
  ~SpawnSettings() {
    posix_spawnattr_destroy(&attributes_);
    posix_spawn_file_actions_destroy(&actions_);
  }
  posix_spawnattr_t attributes_;
  posix_spawn_file_actions_t actions_;
};

// The command's output, shown on the screen as it comes.
void ShowOutputOf(int pipeEnd) {
  char buffer[4096];
  for (;;) {
    ShowScreen();
    ssize_t got = read(pipeEnd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return;
    WriteStandardOutput(std::string_view(buffer, static_cast<std::size_t>(got)));
  }
}

int WaitFor(pid_t child) {
  int status = 0;
  while (waitpid(child, &status, 0) < 0)
    if (errno != EINTR) return -1;
  return status;
}

}  // namespace

void RunCommand(std::string_view commandLine, CallSite where) {
  if (commandLine.size() > kLongestCommandLine) RaiseFailure(kIllegalFunctionCall, where);
  std::string interpreter = InterpreterPath();
  std::string line(commandLine);
  char switchC[] = "/C";
  char* arguments[] = {interpreter.data(), switchC, line.data(), nullptr};

  bool showOnScreen = !TheConsoleState().outputRedirected;
  int outputPipe[2] = {-1, -1};
  SpawnSettings settings;
  if (showOnScreen) {
    if (pipe2(outputPipe, O_CLOEXEC) != 0) RaiseFailure(kOutOfMemory, where);
    posix_spawn_file_actions_adddup2(&settings.actions_, outputPipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&settings.actions_, outputPipe[1], STDERR_FILENO);
  }

  ReleaseConsole();
  TheConsoleHost().lendTerminal();
  pid_t child = -1;
  int startError;
  {
    SignalsIgnored ignored;
    startError = posix_spawn(&child, interpreter.c_str(), &settings.actions_, &settings.attributes_,
                             arguments, environ);
    if (showOnScreen) close(outputPipe[1]);
    if (startError == 0) {
      if (showOnScreen) ShowOutputOf(outputPipe[0]);
      int status = WaitFor(child);
      if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) NoteCommandFailed();
    }
    if (showOnScreen) close(outputPipe[0]);
  }
  TheConsoleHost().takeTerminalBack();
  ReclaimConsole();
  if (startError == ENOMEM || startError == EAGAIN) RaiseFailure(kOutOfMemory, where);
  if (startError != 0) RaiseFailure(kIllegalFunctionCall, where);
}
