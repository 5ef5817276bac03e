#pragma once
// A program run in a pseudo-terminal, its output fed to a real terminal emulator (libvterm).

#include <termios.h>

#include <chrono>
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

  void type(const std::string& bytes);
  // Reads output until `text` stands somewhere on the screen; false after the time-out.
  bool waitForText(const std::string& text,
                   std::chrono::milliseconds limit = std::chrono::seconds(10));
  // Reads output until the program has ended; its exit status, or -1 after the time-out.
  int waitForExit(std::chrono::milliseconds limit = std::chrono::seconds(20));
  void sendSignal(int signal);
  // Presses `key` until the program ends (a key pressed during the pause before the key wait
  // is discarded); its exit status, or -1.
  int pressUntilExit(const std::string& key);

  // A row of the screen (1-based) as code page 437 bytes, trailing blanks dropped.
  std::string row(int number) const;
  // All rows with their trailing blanks, one a line.
  std::string screenText() const;
  int cursorRow() const;     // 1-based
  int cursorColumn() const;  // 1-based
  bool cursorVisible() const { return cursorVisible_; }
  int bells() const { return bells_; }
  // The terminal's settings as the program left them, and as they were before it started.
  termios settingsNow() const;
  const termios& settingsAtStart() const { return atStart_; }
  const std::string& rawOutput() const { return raw_; }

 private:
  void pump(int milliseconds);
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

  friend int OnSettermprop(int, void*, void*);
  friend int OnBell(void*);
};

// Compares the parts of termios that a program in raw mode changes.
bool SameSettings(const termios& a, const termios& b);
