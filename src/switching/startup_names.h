#pragma once
// The files that a CONFIG.SYS or an AUTOEXEC.BAT makes DOS load at start, read from the text
// alone: which names each line gives, and every place DOS looks for each, in order. Nothing
// here asks a drive; startup_check.h looks the names up.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/run_context_fwd.h"
#include "platform/text.h"

namespace switching {

using platform::RunContext;
using platform::Text;

// What the file is to DOS, which decides what DOS does at start when it is not there.
enum class StartupRole {
  Driver,              // DEVICE=, DEVICEHIGH=
  ResidentProgram,     // INSTALL=, INSTALLHIGH=
  CommandInterpreter,  // SHELL=
  Program,             // a command of AUTOEXEC.BAT that runs a program or a batch file
};

struct NamedStartupFile {
  long line = 0;   // from 1, as an editor counts lines
  Text directive;  // upper case: "DEVICEHIGH", "SHELL", "LH", "CALL"; "" for a bare command
  Text name;       // upper case, as the line gives it: "C:\DOS\EMM386.EXE", "MOUSE"
  StartupRole role = StartupRole::Program;
  // The full DOS paths that DOS tries, in its order; the first that is a file is loaded.
  std::vector<Text> candidates;
  // Where DOS may also look is not known from the text (a PATH with a variable, a current
  // directory that a command changed to a place not given).
  bool placesUnknown = false;
};

// The lines of a text, as an editor numbers them: a line ends at CR LF, CR or LF; the text
// ends at its first Ctrl-Z, where DOS stops reading. Only the first kKeptLineLength bytes of
// a line are kept: no DOS name is longer, and memory stays the same whatever a file holds.
class TextLines {
 public:
  static constexpr std::size_t kKeptLineLength = 1024;
  using Each = std::function<void(long number, std::string_view line)>;
  explicit TextLines(Each each) : each_(std::move(each)) {}
  // False once the text has ended (a Ctrl-Z).
  bool feed(std::string_view block);
  void finish();

 private:
  Each each_;
  std::string line_;
  long number_ = 0;
  bool afterCr_ = false, ended_ = false, pending_ = false;
  void endLine();
};

// CONFIG.SYS, every block of a boot menu alike. Lines in any order; no state between them.
std::optional<NamedStartupFile> NamedInConfigLine(long number, std::string_view line);

// AUTOEXEC.BAT, line after line: PATH, SET PATH= and CD change where later bare names are
// looked for.
class AutoexecReader {
 public:
  AutoexecReader();
  std::optional<NamedStartupFile> read(long number, std::string_view line);

 private:
  std::vector<Text> path_;       // folders as given, "?" for one holding a variable
  char drive_ = 'C';             // the current drive; 0 when not known
  std::string directories_[26];  // each drive's current directory, "\\" from the start; "" unknown
  void setPath(std::string_view value);
  void changeDirectory(std::string_view argument);
  Text fullName(std::string_view name, bool& known) const;
};

// Whole texts, for callers that hold them.
std::vector<NamedStartupFile> NamedInConfigSys(std::string_view text);
std::vector<NamedStartupFile> NamedInAutoexec(std::string_view text);

}  // namespace switching
