#include "process/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "process/held_signals.h"

extern char** environ;

namespace process {

namespace {

// What the child gets at its default: the signals this program handles or ignores. Only
// these: posix_spawn resets all 64 one by one while this process waits for the child to start.
constexpr int kSignalsReset[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGWINCH, SIGPIPE, SIGXFSZ};

// `from` as the child's `to`, also where they are one handle already (dup2 would then keep its
// close-on-start).
bool PutAs(int from, int to) {
  if (from != to) return dup2(from, to) == to;
  return fcntl(to, F_SETFD, 0) == 0;
}

// Starts `program` with `output` (or -1) as its standard output and error and `errors` (or -1)
// as its standard error, every signal unblocked; the host's reason when it could not start.
int Start(const char* program, char* const* argv, char* const* environment, int output, int errors,
          pid_t& child) {
  sigset_t all, saved;
  sigfillset(&all);
  // No handler of this program may run in the child, which shares its memory until it starts.
  pthread_sigmask(SIG_SETMASK, &all, &saved);
  volatile int childError = 0;  // written by the child, which shares this memory
  pid_t started = vfork();
  if (started == 0) {
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    for (int signal : kSignalsReset) sigaction(signal, &byDefault, nullptr);
    sigset_t none;
    sigemptyset(&none);
    if ((output < 0 || (PutAs(output, STDOUT_FILENO) && PutAs(output, STDERR_FILENO))) &&
        (errors < 0 || PutAs(errors, STDERR_FILENO)) &&
        sigprocmask(SIG_SETMASK, &none, nullptr) == 0)
      execve(program, argv, environment);
    childError = errno;
    _exit(127);
  }
  int error = started < 0 ? errno : childError;
  pthread_sigmask(SIG_SETMASK, &saved, nullptr);
  if (started > 0 && error != 0)
    while (waitpid(started, nullptr, 0) < 0 && errno == EINTR) {
    }
  child = started;
  return error;
}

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

// The first ending signal that came, read as each comes, so that a later one never takes its
// place.
void NoteSignals(int signals, int& first) {
  signalfd_siginfo info{};
  while (read(signals, &info, sizeof info) == static_cast<ssize_t>(sizeof info))
    if (first == 0) first = static_cast<int>(info.ssi_signo);
}

// A handle that reads the ending signals while they are held; made once a process, as every
// child is waited for with it. -1 where the host has none.
int EndingSignalsHandle() {
  static const int handle = [] {
    sigset_t held = EndingSignalsHeld::held();
    return signalfd(-1, &held, SFD_NONBLOCK | SFD_CLOEXEC);
  }();
  return handle;
}

// Waits until the child has ended, showing its output meanwhile when `pipeEnd` is open;
// something the child started may hold the pipe open longer, and is not waited for.
int WaitShowing(pid_t child, int pipeEnd, ChildConsole& console, int& firstSignal) {
  int exitHandle = ExitHandleOf(child);
  int signals = EndingSignalsHandle();
  bool pipeOpen = pipeEnd >= 0;
  int status = 0;
  // With an exit handle the child is looked at once it says it has ended; without one, now
  // and then.
  bool lookAtChild = exitHandle < 0;
  for (;;) {
    if (pipeEnd >= 0) console.refresh();
    if (lookAtChild) {
      pid_t ended = waitpid(child, &status, WNOHANG);
      if (ended == child || (ended < 0 && errno != EINTR)) break;
    }
    pollfd wanted[3] = {
        {pipeOpen ? pipeEnd : -1, POLLIN, 0}, {exitHandle, POLLIN, 0}, {signals, POLLIN, 0}};
    bool polled = poll(wanted, 3, exitHandle >= 0 ? -1 : 20) >= 0;
    if (!polled && errno != EINTR) poll(nullptr, 0, 20);
    lookAtChild = exitHandle < 0 || !polled || wanted[1].revents != 0;
    if (wanted[2].revents & POLLIN) NoteSignals(signals, firstSignal);
    if (pipeOpen && (wanted[0].revents & (POLLIN | POLLHUP)))
      pipeOpen = ShowWhatIsThere(pipeEnd, console);
  }
  // What it wrote last, after the loop saw it end.
  if (pipeOpen) ShowWhatIsThere(pipeEnd, console);
  if (pipeEnd >= 0) console.refresh();
  if (signals >= 0) NoteSignals(signals, firstSignal);
  if (exitHandle >= 0) close(exitHandle);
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
                      ChildConsole& console, ChildErrors errors, char* const* environment) {
  std::vector<std::string> copies = arguments;
  std::vector<char*> argv;
  for (std::string& argument : copies) argv.push_back(argument.data());
  argv.push_back(nullptr);

  bool showOnScreen = console.showsOutput();
  int outputPipe[2] = {-1, -1};
  if (showOnScreen) {
    if (pipe2(outputPipe, O_CLOEXEC) != 0) return {errno, 0};
    fcntl(outputPipe[0], F_SETFL, O_NONBLOCK);
  }
  int discarded = -1;
  if (errors == ChildErrors::Discarded &&
      (discarded = open("/dev/null", O_WRONLY | O_CLOEXEC)) < 0) {
    int error = errno;
    if (showOnScreen) {
      close(outputPipe[0]);
      close(outputPipe[1]);
    }
    return {error, 0};
  }

  ChildOutcome outcome;
  console.lend();
  {
    // Until the child has ended, an ending signal only takes note: the run ends after it.
    EndingSignalsHeld held;
    if (!EndingSignalsHeld::pending()) {
      pid_t child = -1;
      outcome.startError = Start(program.c_str(), argv.data(), environment ? environment : environ,
                                 outputPipe[1], discarded, child);
      if (showOnScreen) close(outputPipe[1]);
      if (outcome.startError == 0)
        outcome.waitStatus =
            WaitShowing(child, showOnScreen ? outputPipe[0] : -1, console, outcome.heldSignal);
    } else if (showOnScreen) {
      close(outputPipe[1]);
    }
    if (showOnScreen) close(outputPipe[0]);
    if (discarded >= 0) close(discarded);
    // Those that came together with no reader: taken, so that none ends the run in its place.
    while (int signal = held.take())
      if (outcome.heldSignal == 0) outcome.heldSignal = signal;
  }
  console.takeBack();
  return outcome;
}

}  // namespace process
