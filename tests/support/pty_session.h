#pragma once
// A program run in a pseudo-terminal, its output fed to a real terminal emulator (libvterm).

#include <termios.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

struct VTerm;

class PtySession {
 public:
  // Starts `command` with `arguments` in `folder` on an 80 x 25 terminal, environment
  // entries added to a small fixed one.
  PtySession(const std::string& command, const std::vector<std::string>& arguments,
             const std::string& folder, const std::vector<std::string>& environment = {},
             int rows = 25, int columns = 80, const std::string& standardInput = "");
  ~PtySession();
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

  // Bytes for the terminal as if written before the program started (a shell's lines); only
  // before anything is read of the program's output.
  void showBeforeStart(const std::string& bytes);
  void type(const std::string& bytes);
  // Reads output until `text` stands somewhere on the screen and the program has stopped
  // drawing (no output for a moment); false after the time-out.
  bool waitForText(const std::string& text,
                   std::chrono::milliseconds limit = std::chrono::seconds(10));
  // The same until `settled` holds for the screen.
  bool waitUntil(const std::function<bool()>& settled,
                 std::chrono::milliseconds limit = std::chrono::seconds(10));
  // Reads output until there has been none for a moment.
  void waitForQuiet();
  // The window takes a new size (the program is told by SIGWINCH).
  void resize(int rows, int columns);
  // Reads output until the program has ended; its exit status, or -1 after the time-out.
  int waitForExit(std::chrono::milliseconds limit = std::chrono::seconds(20));
  void sendSignal(int signal);
  int pid() const { return pid_; }
  // Presses `key` until the program ends (a key pressed during the pause before the key wait
  // is discarded); its exit status, or -1.
  int pressUntilExit(const std::string& key);

  // A row of the screen (1-based) as code page 437 bytes, trailing blanks dropped.
  std::string row(int number) const;
  // All rows with their trailing blanks, one a line.
  std::string screenText() const;
  // The lines the terminal keeps above its screen, oldest first, trailing blanks dropped.
  const std::vector<std::string>& scrollback() const { return scrollback_; }
  int cursorRow() const;     // 1-based
  int cursorColumn() const;  // 1-based
  bool cursorVisible() const { return cursorVisible_; }
  int bells() const { return bells_; }
  // The terminal's settings as the program left them, and as they were before it started.
  termios settingsNow() const;
  const termios& settingsAtStart() const { return atStart_; }
  const std::string& rawOutput() const { return raw_; }

 private:
  // Reads what output there is within the time; false when none came.
  bool pump(int milliseconds);
  std::string fullRow(int number) const;

  int master_ = -1;
  int pid_ = -1;
  int status_ = -1;
  bool ended_ = false;
  VTerm* vterm_ = nullptr;
  termios atStart_{};
  std::string raw_;
  bool cursorVisible_ = true;
  int bells_ = 0;
  int rows_, columns_;
  std::vector<std::string> scrollback_;

  friend int OnSettermprop(int, void*, void*);
  friend int OnBell(void*);
  friend int OnPushLine(int, const void*, void*);
};

// Compares the parts of termios that a program in raw mode changes.
bool SameSettings(const termios& a, const termios& b);
