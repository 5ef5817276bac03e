/*
 * Runs a program on a pseudo-terminal and keeps a libvterm screen of what it has drawn, so that
 * tests can look at its rows, cursor and settings. No thread reads in the background: output moves
 * from the master into raw_ and the emulator only inside pump, which the waiting methods call, so
 * the screen stands still between waits. While pump feeds bytes, libvterm calls back into the
 * session to record cursor visibility, bells and lines scrolled off the top. Screen text comes out
 * as code page 437, one byte for each cell.
 */
#include "support/pty_session.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utmp.h>
#include <vterm.h>

#include <cstring>
#include <stdexcept>

#include "dos/cp437.h"
#include "support/null_ended.h"
#include "support/temporary_drive.h"

// Needs external linkage, as the class names it a friend; int and void* keep libvterm's types out
// of the header.
int OnSettermprop(int property, void* value, void* user) {
  auto* session = static_cast<PtySession*>(user);
  if (property == VTERM_PROP_CURSORVISIBLE)
    session->cursorVisible_ = static_cast<VTermValue*>(value)->boolean;
  return 1;
}

int OnBell(void* user) {
  ++static_cast<PtySession*>(user)->bells_;
  return 1;
}

namespace {

std::string CodesOf(int columns, const VTermScreenCell* cells) {
  std::string text;
  for (int column = 0; column < columns; ++column) {
    char32_t glyph = cells[column].chars[0] == 0 ? U' ' : cells[column].chars[0];
    text += static_cast<char>(dos::CodeOfGlyph(glyph).value_or('?'));
  }
  // On a blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole text goes;
  // for "AB  " it gives 1 and the erase starts at 2.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

}  // namespace

int OnPushLine(int columns, const void* cells, void* user) {
  static_cast<PtySession*>(user)->scrollback_.push_back(
      CodesOf(columns, static_cast<const VTermScreenCell*>(cells)));
  return 1;
}

namespace {

// A moment without output: the program has drawn what it had to and waits.
constexpr int kQuietMs = 200;

int Settermprop(VTermProp property, VTermValue* value, void* user) {
  return OnSettermprop(property, value, user);
}
int PushLine(int columns, const VTermScreenCell* cells, void* user) {
  return OnPushLine(columns, cells, user);
}
// The slots go by position, and a null one leaves that event unhandled. The last, for taking lines
// back, is null, so scrollback_ only grows.
const VTermScreenCallbacks kCallbacks = {nullptr, nullptr, nullptr,  Settermprop,
                                         OnBell,  nullptr, PushLine, nullptr};

}  // namespace

PtySession::PtySession(const std::string& command, const std::vector<std::string>& arguments,
                       const std::string& folder, const std::vector<std::string>& environment,
                       int rows, int columns, const std::string& standardInput)
    : rows_(rows), columns_(columns) {
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(columns);
  std::vector<std::string> words{command};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<std::string> entries{"PATH=/usr/bin:/bin", "TERM=xterm"};
  entries.insert(entries.end(), environment.begin(), environment.end());
  AddTestHistory(entries);

  // The settings at start are read before the program exists: read after it has started,
  // they could already be its own.
  int slave = -1;
  // The size is set before the fork, so the program finds it from its first query on.
  if (openpty(&master_, &slave, nullptr, nullptr, &size) != 0)
    throw std::runtime_error("openpty failed");
  tcgetattr(slave, &atStart_);
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    close(master_);
    // Starts a new session with the slave as its controlling terminal and as descriptors 0, 1 and
    // 2. A failure must leave by _exit, or the child would run on as a second copy of the test.
    if (login_tty(slave) != 0) _exit(126);
    std::vector<char*> argv = NullEnded(words), envp = NullEnded(entries);
    if (chdir(folder.c_str()) != 0) _exit(126);
    // Comes after login_tty, which would put the terminal back on descriptor 0, and after chdir,
    // so a relative path counts from `folder`.
    if (!standardInput.empty()) {
      int input = open(standardInput.c_str(), O_RDONLY);
      if (input < 0 || dup2(input, 0) < 0) _exit(126);
    }
    execve(command.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  // With the parent's copy closed, reads of the master fail once the program's side is gone; pump
  // relies on that.
  close(slave);
  vterm_ = vterm_new(rows, columns);
  vterm_set_utf8(vterm_, 1);
  VTermScreen* screen = vterm_obtain_screen(vterm_);
  vterm_screen_set_callbacks(screen, &kCallbacks, this);
  vterm_screen_reset(screen, 1);
}

// An ended program has been reaped already and its id may belong to another process, so only one
// still unreaped is killed. The wait leaves no zombie.
PtySession::~PtySession() {
  if (!ended_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (master_ >= 0) close(master_);
  vterm_free(vterm_);
}

bool PtySession::pump(int milliseconds) {
  pollfd wanted{master_, POLLIN, 0};
  if (poll(&wanted, 1, milliseconds) <= 0) return false;
  char buffer[8192];
  ssize_t got = read(master_, buffer, sizeof buffer);
  // poll returns at once on a closed terminal, so without the sleep the callers' loops would spin
  // until their time-out.
  if (got <= 0) {
    usleep(static_cast<useconds_t>(milliseconds) * 1000);  // the program has closed its side
    return false;
  }
  raw_.append(buffer, static_cast<std::size_t>(got));
  vterm_input_write(vterm_, buffer, static_cast<std::size_t>(got));
  return true;
}

// Each chunk starts the 200 ms afresh, so this ends at the first gap of that length.
void PtySession::waitForQuiet() {
  while (pump(kQuietMs)) {
  }
}

// Goes past the terminal driver, so a new line needs both carriage return and line feed, and raw_
// does not get these bytes.
void PtySession::showBeforeStart(const std::string& bytes) {
  vterm_input_write(vterm_, bytes.data(), bytes.size());
}

void PtySession::resize(int rows, int columns) {
  rows_ = rows;
  columns_ = columns;
  vterm_set_size(vterm_, rows, columns);
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(columns);
  if (ioctl(master_, TIOCSWINSZ, &size) != 0) throw std::runtime_error("cannot resize");
}

void PtySession::type(const std::string& bytes) {
  if (write(master_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
    throw std::runtime_error("cannot type");
}

// Each row ends in a line feed, so a text that wraps onto the next row is not found.
bool PtySession::waitForText(const std::string& text, std::chrono::milliseconds limit) {
  return waitUntil([&] { return screenText().find(text) != std::string::npos; }, limit);
}

bool PtySession::waitUntil(const std::function<bool()>& settled, std::chrono::milliseconds limit) {
  auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    if (settled()) {
      waitForQuiet();
      // The condition may have held in the middle of a redraw, so it must hold again once output
      // has paused.
      if (settled()) return true;
    }
    pump(20);
  }
  return settled();
}

int PtySession::waitForExit(std::chrono::milliseconds limit) {
  auto until = std::chrono::steady_clock::now() + limit;
  while (!ended_ && std::chrono::steady_clock::now() < until) {
    // Output is drained while waiting: a program blocked on a full terminal buffer would never
    // end.
    pump(20);
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      ended_ = true;
      // A signal's number is added to 128, as shells do: SIGKILL, 9, gives 137.
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
  }
  if (ended_) waitForQuiet();  // what was still on its way
  return ended_ ? status_ : -1;
}

void PtySession::sendSignal(int signal) {
  kill(pid_, signal);
}

int PtySession::pressUntilExit(const std::string& key) {
  // At most 20 presses with up to 500 ms after each, so about 10 seconds in all.
  for (int tries = 0; tries < 20 && !ended_; ++tries) {
    type(key);
    waitForExit(std::chrono::milliseconds(500));
  }
  return ended_ ? status_ : -1;
}

std::string PtySession::row(int number) const {
  std::string text = fullRow(number);
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

std::string PtySession::fullRow(int number) const {
  VTermScreen* screen = vterm_obtain_screen(vterm_);
  std::string text;
  for (int column = 0; column < columns_; ++column) {
    VTermScreenCell cell{};
    vterm_screen_get_cell(screen, VTermPos{number - 1, column}, &cell);
    char32_t glyph = cell.chars[0] == 0 ? U' ' : cell.chars[0];
    // A glyph without a code becomes '?', which keeps one byte to a cell: column 5 is text[4].
    text += static_cast<char>(dos::CodeOfGlyph(glyph).value_or('?'));
  }
  return text;
}

std::string PtySession::screenText() const {
  std::string all;
  for (int number = 1; number <= rows_; ++number) all += fullRow(number) + "\n";
  return all;
}

int PtySession::cursorRow() const {
  VTermPos position;
  vterm_state_get_cursorpos(vterm_obtain_state(vterm_), &position);
  return position.row + 1;
}

int PtySession::cursorColumn() const {
  VTermPos position;
  vterm_state_get_cursorpos(vterm_obtain_state(vterm_), &position);
  return position.col + 1;
}

termios PtySession::settingsNow() const {
  termios now{};
  // On Linux the master answers with the settings of the program's side, so no slave descriptor
  // has to stay open for this.
  tcgetattr(master_, &now);
  return now;
}

bool SameSettings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_lflag == b.c_lflag &&
         std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}
