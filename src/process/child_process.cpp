/*
 * Runs a program to its end and reports how it ended, its output either fed to the console through
 * a pipe or left on the inherited descriptors. RunChild prepares arguments and spawn settings,
 * lends the console, defers signals, starts the child, waits, and takes the console back. A signal
 * that arrives meanwhile is kept in pendingSignal, one variable for the process, so runs must not
 * overlap; the caller gets it in the outcome.
 */
#include "process/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace process {

namespace {

constexpr int kDeferredSignals[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP};

volatile sig_atomic_t pendingSignal = 0;

// Keeps the first signal and drops later ones. The handlers are installed without SA_RESTART, so a
// signal can interrupt poll and waitpid; the loops below therefore allow for EINTR.
void RecordSignal(int signal) {
  if (pendingSignal == 0) pendingSignal = signal;
}

// While the child runs, these signals only take note: the run ends once the child has ended.
class SignalsDeferred {
 public:
  SignalsDeferred() {
    struct sigaction record {};
    record.sa_handler = RecordSignal;
    sigemptyset(&record.sa_mask);
    for (std::size_t i = 0; i < std::size(kDeferredSignals); ++i)
      sigaction(kDeferredSignals[i], &record, &saved_[i]);
  }
  ~SignalsDeferred() {
    for (std::size_t i = 0; i < std::size(kDeferredSignals); ++i)
      sigaction(kDeferredSignals[i], &saved_[i], nullptr);
  }

 private:
  struct sigaction saved_[std::size(kDeferredSignals)]{};
};

// Gives the child default actions and an empty signal mask, since ignored signals and the mask
// would otherwise pass through exec.
class SpawnSettings {
 public:
  SpawnSettings() {
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_init(&actions);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int signal : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGPIPE, SIGWINCH})
      sigaddset(&defaults, signal);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  }
  ~SpawnSettings() {
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
  }
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_t actions;
};

// A handle that becomes readable when the child ends, where the host has them.
int ExitHandleOf(pid_t child) {
#ifdef SYS_pidfd_open
  return static_cast<int>(syscall(SYS_pidfd_open, child, 0));
#else
  (void)child;
  return -1;
#endif
}

// Shows what is in the pipe now, without waiting; false at its end.
bool ShowWhatIsThere(int pipeEnd, ChildConsole& console) {
  char buffer[4096];
  for (;;) {
    ssize_t got = read(pipeEnd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    // The read end is non-blocking: EAGAIN means empty but still open, so true; 0 bytes or another
    // error gives false and ends the polling of the pipe.
    if (got <= 0) return got < 0 && errno == EAGAIN;
    console.show(std::string_view(buffer, static_cast<std::size_t>(got)));
  }
}

// The child's output until the child has ended; something it started may hold the pipe
// open longer, and is not waited for.
int ShowOutputUntilEnd(pid_t child, int pipeEnd, ChildConsole& console) {
  int exitHandle = ExitHandleOf(child);
  bool pipeOpen = true;
  int status = 0;
  for (;;) {
    console.refresh();
    pid_t ended = waitpid(child, &status, WNOHANG);
    if (ended == child || (ended < 0 && errno != EINTR)) break;
    // poll skips a negative descriptor, which is how a finished pipe or an absent exit handle
    // drops out. If the child ends after waitpid looked, the exit handle is already readable and
    // poll returns at once.
    pollfd wanted[2] = {{pipeOpen ? pipeEnd : -1, POLLIN, 0}, {exitHandle, POLLIN, 0}};
    // Without an exit handle, look again now and then.
    int timeout = exitHandle >= 0 ? -1 : 20;
    if (poll(wanted, 2, timeout) < 0 && errno != EINTR) timeout = 20;
    if (pipeOpen && (wanted[0].revents & (POLLIN | POLLHUP)))
      pipeOpen = ShowWhatIsThere(pipeEnd, console);
  }
  // Output written just before the child ended may still be in the pipe.
  if (pipeOpen) ShowWhatIsThere(pipeEnd, console);
  console.refresh();
  if (exitHandle >= 0) close(exitHandle);
  return status;
}

int WaitFor(pid_t child) {
  int status = 0;
  while (waitpid(child, &status, 0) < 0)
    if (errno != EINTR) return -1;
  return status;
}

}  // namespace

bool ChildOutcome::succeeded() const {
  return startError == 0 && WIFEXITED(waitStatus) && WEXITSTATUS(waitStatus) == 0;
}

std::string ChildOutcome::ending() const {
  if (startError != 0) return std::strerror(startError);
  if (WIFSIGNALED(waitStatus)) return "signal " + std::to_string(WTERMSIG(waitStatus));
  return "exit status " + std::to_string(WEXITSTATUS(waitStatus));
}

ChildOutcome RunChild(const std::string& program, const std::vector<std::string>& arguments,
                      ChildConsole& console, ChildErrors errors) {
  std::vector<std::string> copies = arguments;
  std::vector<char*> argv;
  // posix_spawn takes non-const pointers, so they point into the copies, which must not change
  // afterwards. arguments[0] serves as argv[0]; program is not added.
  for (std::string& argument : copies) argv.push_back(argument.data());
  argv.push_back(nullptr);

  bool showOnScreen = console.showsOutput();
  int outputPipe[2] = {-1, -1};
  SpawnSettings settings;
  if (showOnScreen) {
    if (pipe2(outputPipe, O_CLOEXEC) != 0) return {errno, 0};
    fcntl(outputPipe[0], F_SETFL, O_NONBLOCK);
    posix_spawn_file_actions_adddup2(&settings.actions, outputPipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&settings.actions, outputPipe[1], STDERR_FILENO);
  }
  // File actions run in the order added, so this replaces the pipe as standard error.
  if (errors == ChildErrors::Discarded)
    posix_spawn_file_actions_addopen(&settings.actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

  ChildOutcome outcome;
  console.lend();
  {
    SignalsDeferred deferred;
    // A signal caught since the handlers went in keeps the child from starting.
    if (pendingSignal == 0) {
      pid_t child = -1;
      outcome.startError = posix_spawn(&child, program.c_str(), &settings.actions,
                                       &settings.attributes, argv.data(), environ);
      // While this process held the write end, the pipe could not report its end.
      if (showOnScreen) close(outputPipe[1]);
      if (outcome.startError == 0)
        outcome.waitStatus =
            showOnScreen ? ShowOutputUntilEnd(child, outputPipe[0], console) : WaitFor(child);
    } else if (showOnScreen) {
      close(outputPipe[1]);
    }
    if (showOnScreen) close(outputPipe[0]);
  }
  console.takeBack();
  // Read only after the old handlers are back, so RecordSignal can't change it before the reset.
  outcome.heldSignal = pendingSignal;
  pendingSignal = 0;
  return outcome;
}

}  // namespace process
