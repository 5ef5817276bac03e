/*
 * Runs the program's console on a real terminal. The constructor picks the descriptors for screen
 * and keyboard, installs the signal handlers and only then turns the keyboard raw. What is shown
 * goes through output_, which turns a ConsoleState into escape sequences. What is typed collects
 * in pendingKeys_, which readKey() decodes, breakTyped() searches and discardTypedKeys() empties.
 * The terminal is put back once, by restoreTerminal() or the destructor, or by the signal handler
 * working from the process-wide variables.
 */
#include "terminal/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "dos/write_all.h"
#include "terminal/key_decoder.h"

namespace terminal {

namespace {

// How long a lone Esc waits for the rest of a sequence, and the pause before the key wait.
constexpr int kEscapeWaitMs = 40;
constexpr int kKeyWaitPauseMs = 250;
// Silence of this length ends the bytes of one key in waitForAnyKey().
constexpr int kDrainMs = 30;
constexpr int kForever = -1;

// Process-wide, as the signal handler that puts the terminal back needs them; it may use only
// these.
volatile sig_atomic_t restoreKeyboard = -1;
volatile sig_atomic_t restoreScreen = -1;
// Filled before restoreKeyboard gets its descriptor, so the handler never applies settings that
// were not read.
termios restoreSettings;
// Autowrap on, the cursor in its default shape, the cursor visible.
constexpr char kCursorBack[] = "\x1b[?7h\x1b[0 q\x1b[?25h";

// Process-wide, as its signal handler sets it: the terminal's window changed size, so the
// screen is drawn again where the program waits for keys and before it is next shown.
volatile sig_atomic_t windowChanged = 0;

// Only sets the flag; drawing is not allowed in a signal handler, so redrawIfResized() does it
// later.
void NoteWindowChange(int) {
  windowChanged = 1;
}

void RestoreOnSignal(int signal) {
  if (restoreScreen >= 0) {
    ssize_t ignored = write(restoreScreen, kCursorBack, sizeof kCursorBack - 1);
    (void)ignored;
  }
  if (restoreKeyboard >= 0) tcsetattr(restoreKeyboard, TCSANOW, &restoreSettings);
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigaction(signal, &fallback, nullptr);
  // The signal is blocked while its handler runs, so this one stays pending until the return and
  // then ends the process by the default action. The parent thus sees a death by that signal.
  raise(signal);
}

}  // namespace

TerminalHost::TerminalHost() {
  outputIsTerminal_ = isatty(STDOUT_FILENO) != 0;
  if (outputIsTerminal_) {
    screen_ = STDOUT_FILENO;
  } else {
    screen_ = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    ownsScreen_ = screen_ >= 0;
  }
  winsize size{};
  // A window that is unknown or has fewer than two rows leaves the 25 x 80 defaults in place.
  if (screen_ >= 0 && ioctl(screen_, TIOCGWINSZ, &size) == 0 && size.ws_row >= 2 &&
      size.ws_col >= 1) {
    rows_ = size.ws_row;
    columns_ = size.ws_col;
  }
  if (isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &saved_) == 0) {
    keyboard_ = STDIN_FILENO;
    raw_ = saved_;
    // With these off, Enter arrives as a carriage return and Ctrl-S and Ctrl-Q arrive as bytes.
    raw_.c_iflag &= ~(IXON | IXOFF | ICRNL | INLCR | IGNCR | BRKINT | ISTRIP | PARMRK);
    // Without ISIG, Ctrl-C raises no signal but arrives as byte 3, which breakTyped() looks for.
    raw_.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    raw_.c_cc[VMIN] = 1;
    raw_.c_cc[VTIME] = 0;
    restoreSettings = saved_;
    restoreKeyboard = keyboard_;
  }
  restoreScreen = screen_;
  struct sigaction handler {};
  handler.sa_handler = RestoreOnSignal;
  sigemptyset(&handler.sa_mask);
  for (int signal : {SIGTERM, SIGHUP, SIGQUIT, SIGINT}) sigaction(signal, &handler, nullptr);
  if (screen_ >= 0) {
    struct sigaction resized {};
    resized.sa_handler = NoteWindowChange;
    // Spares other reads and writes an EINTR at each resize. ppoll() is not restarted by this
    // flag, which is what lets waitForByte() wake up and redraw.
    resized.sa_flags = SA_RESTART;
    sigemptyset(&resized.sa_mask);
    sigaction(SIGWINCH, &resized, nullptr);
  }
  takeTerminalBack();
}

TerminalHost::~TerminalHost() {
  // However the program leaves, the terminal is the user's again.
  if (!restored_) {
    writeScreen(kCursorBack);
    giveKeyboardBack();
    restoreKeyboard = -1;
    restoreScreen = -1;
  }
  if (ownsScreen_) close(screen_);
}

void TerminalHost::writeScreen(const std::string& bytes) {
  if (screen_ >= 0) WriteAll(screen_, bytes);
}

void TerminalHost::redrawIfResized() {
  if (!windowChanged) return;
  // Cleared before the size is read, so that a resize arriving in between sets it again and is not
  // lost.
  windowChanged = 0;
  winsize size{};
  if (ioctl(screen_, TIOCGWINSZ, &size) == 0 && size.ws_row >= 1 && size.ws_col >= 1)
    writeScreen(output_.resize(size.ws_row, size.ws_col));
}

void TerminalHost::show(ConsoleState& state) {
  if (screen_ < 0) {  // nothing to draw on, now or later
    // Dropped, as otherwise they would pile up with nothing to ring them.
    state.bellsPending = 0;
    return;
  }
  redrawIfResized();
  std::string bytes = output_.render(state);
  if (!bytes.empty()) writeScreen(bytes);
}

void TerminalHost::writeStandardOutput(std::string_view bytes) {
  WriteAll(STDOUT_FILENO, bytes);
}

void TerminalHost::writeStandardError(std::string_view bytes) {
  WriteAll(STDERR_FILENO, bytes);
}

// Moves what has been typed into pendingKeys_ without using it up. The Ctrl-C stays there, so
// further calls also answer true until readKey() takes it or discardTypedKeys() clears it.
bool TerminalHost::breakTyped() {
  if (keyboard_ < 0) return false;
  while (waitForByte(0)) {
    char buffer[64];
    ssize_t got = read(keyboard_, buffer, sizeof buffer);
    // At end of input the descriptor stays ready, so going on would loop without end.
    if (got <= 0) break;
    pendingKeys_.append(buffer, static_cast<std::size_t>(got));
  }
  return pendingKeys_.find('\x03') != std::string::npos;
}

bool TerminalHost::waitForByte(int milliseconds) {
  using Clock = std::chrono::steady_clock;
  // One deadline for all rounds: a resize 15 ms into a 40 ms wait leaves 25 ms, not another 40.
  Clock::time_point until = Clock::now() + std::chrono::milliseconds(milliseconds);
  sigset_t windowChange, others;
  sigemptyset(&windowChange);
  sigaddset(&windowChange, SIGWINCH);
  pollfd wanted{keyboard_, POLLIN, 0};
  for (;;) {
    // A change of window that comes between the check and the wait still ends the wait.
    sigprocmask(SIG_BLOCK, &windowChange, &others);
    redrawIfResized();
    timespec left{};
    if (milliseconds >= 0) {
      // ppoll() refuses a negative time. At zero it still reports a byte that is already there.
      auto rest = std::max(Clock::duration::zero(), until - Clock::now());
      left.tv_sec = std::chrono::duration_cast<std::chrono::seconds>(rest).count();
      left.tv_nsec = (rest - std::chrono::seconds(left.tv_sec)) / std::chrono::nanoseconds(1);
    }
    // Puts the old signal mask back and starts waiting in one step, so a SIGWINCH held back until
    // now interrupts the wait with EINTR.
    int ready = ppoll(&wanted, 1, milliseconds >= 0 ? &left : nullptr, &others);
    sigprocmask(SIG_SETMASK, &others, nullptr);
    if (ready < 0 && errno == EINTR) continue;
    return ready > 0;
  }
}

std::optional<Key> TerminalHost::readKey() {
  if (keyboard_ < 0) return std::nullopt;
  for (;;) {
    std::optional<DecodedKey> decoded =
        DecodeKey(pendingKeys_, true, static_cast<unsigned char>(saved_.c_cc[VERASE]));
    // Bytes are there but make no key yet. If nothing follows within the wait, they are decoded as
    // they stand; if something does, it is read below and decoding starts over.
    if (!decoded && !pendingKeys_.empty() && !waitForByte(kEscapeWaitMs))
      decoded = DecodeKey(pendingKeys_, false, static_cast<unsigned char>(saved_.c_cc[VERASE]));
    if (decoded) {
      // Takes off this key alone; keys typed ahead stay for the next call.
      pendingKeys_.erase(0, decoded->length);
      return decoded->key;
    }
    if (!waitForByte(kForever)) return std::nullopt;
    char buffer[64];
    ssize_t got = read(keyboard_, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return std::nullopt;
    pendingKeys_.append(buffer, static_cast<std::size_t>(got));
  }
}

std::optional<unsigned char> TerminalHost::readStandardInputByte() {
  unsigned char byte;
  for (;;) {
    // One byte at a time and past pendingKeys_, so whatever follows stays in the descriptor.
    ssize_t got = read(STDIN_FILENO, &byte, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return std::nullopt;
    return byte;
  }
}

void TerminalHost::discardTypedKeys() {
  // Typed keys wait in two places, here and in the terminal driver's queue; both must go.
  pendingKeys_.clear();
  if (keyboard_ >= 0) tcflush(keyboard_, TCIFLUSH);
}

void TerminalHost::pauseBeforeKeyWait() {
  // Sleeps the whole pause even when a change of window comes meanwhile.
  if (keyboard_ >= 0) std::this_thread::sleep_for(std::chrono::milliseconds(kKeyWaitPauseMs));
}

// Waits for a new byte from the terminal; keys already moved into pendingKeys_ do not end the
// wait.
void TerminalHost::waitForAnyKey() {
  if (keyboard_ < 0) return;
  char byte;
  if (!waitForByte(kForever)) return;
  while (read(keyboard_, &byte, 1) < 0 && errno == EINTR) {
  }
  // A key that sends several bytes leaves none of them for the shell.
  while (waitForByte(kDrainMs))
    if (read(keyboard_, &byte, 1) <= 0) break;
  discardTypedKeys();
}

void TerminalHost::giveKeyboardBack() {
  if (keyboard_ >= 0) tcsetattr(keyboard_, TCSADRAIN, &saved_);
}

void TerminalHost::takeTerminalBack() {
  if (keyboard_ >= 0) tcsetattr(keyboard_, TCSADRAIN, &raw_);
}

void TerminalHost::restoreTerminal(const ConsoleState& state) {
  if (restored_) return;
  // Set first, so that a second call and the destructor leave the terminal alone.
  restored_ = true;
  // A copy, as show() clears the pending bells.
  ConsoleState last = state;
  show(last);
  // After show(), which may have hidden the cursor or changed its shape.
  writeScreen(TerminalOutput::finalCursor(last));
  giveKeyboardBack();
  restoreKeyboard = -1;
  restoreScreen = -1;
}

}  // namespace terminal
