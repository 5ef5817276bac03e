#pragma once
// Running a host program as a DOS program runs: its output on the screen, the run waiting for
// it and for nothing it leaves behind.

#include <string>
#include <vector>

struct ChildOutcome {
  int startError = 0;  // the host's reason when it could not be started, else 0
  int waitStatus = 0;  // as waitpid reports it
  bool succeeded() const;
  // How it ended, for a host line: "exit status 3", "signal 9".
  std::string ending() const;
};

enum class ChildErrors { Shown, Discarded };

// Starts `program` (an absolute host path) with `arguments` (argument 0 included) and returns
// once it has ended. When the screen is standard output, its standard output and error are
// shown on the screen as they come; otherwise it inherits them. Its standard error goes to
// /dev/null instead when `errors` is Discarded. The terminal is lent to it
// meanwhile. A break or SIGTERM, SIGHUP or SIGQUIT that comes while it runs is held until it
// has ended and then ends the run (a break as a break at the keyboard does); so does a break
// typed before it starts, in which case it is not started.
ChildOutcome RunChild(const std::string& program, const std::vector<std::string>& arguments,
                      ChildErrors errors = ChildErrors::Shown);
