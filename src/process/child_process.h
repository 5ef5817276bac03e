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

// How the screen takes what the program writes: as a DOS console shows a DOS program's output
// (LF one row down, the column kept), or as a terminal shows a host program's (LF also back
// to column 1).
enum class OutputKind { Dos, Host };

// Starts `program` (an absolute host path) with `arguments` (argument 0 included) and returns
// once it has ended. When the screen is standard output, its standard output and error are
// shown on the screen as they come; otherwise it inherits them. Its standard error goes to
// /dev/null instead when `errors` is Discarded. The keyboard stays in the console's mode
// meanwhile: nothing typed is echoed or becomes a signal, and keys wait for the next read. A
// SIGINT, SIGTERM, SIGHUP or SIGQUIT that comes while it runs is held until it has ended and
// then ends the run (SIGINT as a break); so does a break typed before it starts, in which case
// it is not started, or while it runs.
ChildOutcome RunChild(const std::string& program, const std::vector<std::string>& arguments,
                      ChildErrors errors = ChildErrors::Shown, OutputKind output = OutputKind::Dos);
