#pragma once
// Running a host program as a DOS program runs: its output on the screen, the run waiting for
// it and for nothing it leaves behind.
// Errors: a ChildOutcome says why the child could not start, how it ended and which ending
// signal came meanwhile; the caller decides how the run ends.

#include <string>
#include <string_view>
#include <vector>

namespace process {

struct ChildOutcome {
  int startError = 0;  // the host's reason when it could not be started, else 0
  int waitStatus = 0;  // as waitpid reports it
  // SIGINT, SIGTERM, SIGHUP or SIGQUIT when one came while it ran (or before it started, when
  // it was not started): held until it had ended, for the caller to end the run with.
  int heldSignal = 0;
  bool succeeded() const;
  // How it ended, for a host line: "exit status 3", "signal 9".
  std::string ending() const;
};

enum class ChildErrors { Shown, Discarded };

// What a child needs of the screen it runs on.
class ChildConsole {
 public:
  virtual ~ChildConsole() = default;
  // Whether the child's output and error are shown here; else it inherits them.
  virtual bool showsOutput() const = 0;
  virtual void show(std::string_view bytes) = 0;
  // Draws what the shown output changed.
  virtual void refresh() = 0;
  // The screen lent to the child while it runs, and taken back after.
  virtual void lend() = 0;
  virtual void takeBack() = 0;
};

// Starts `program` (an absolute host path) with `arguments` (argument 0 included) and returns
// once it has ended, and nothing it left behind. Its standard error goes to /dev/null instead
// when `errors` is Discarded. Its environment is `environment` (null-terminated), else this
// process's.
ChildOutcome RunChild(const std::string& program, const std::vector<std::string>& arguments,
                      ChildConsole& console, ChildErrors errors = ChildErrors::Shown,
                      char* const* environment = nullptr);

}  // namespace process
