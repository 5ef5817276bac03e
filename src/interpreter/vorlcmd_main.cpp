// vorlcmd: carries out the command lines that vorlset hands to its command interpreter.

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>

#include "dos/drives.h"
#include "dos/write_all.h"
#include "interpreter/command_line.h"
#include "interpreter/copy_command.h"
#include "process/held_signals.h"

namespace {
constexpr int kStandardOutput = 1;
constexpr int kStandardError = 2;
}  // namespace

int main(int argc, char** argv) {
  std::string_view option = argc > 1 ? argv[1] : "";
  if (option != "/C" && option != "/c") {
    std::fputs("usage: vorlcmd /C command-line\n", stderr);
    return 2;
  }
  std::string line;
  for (int i = 2; i < argc; ++i) {
    if (i > 2) line += ' ';
    line += argv[i];
  }
  // A signal that comes during the copy stops it between two blocks, its temporary file
  // removed, and then ends the program.
  process::HoldEndingSignals();
  std::vector<std::string> problems;
  dos::DriveTable drives = dos::DriveTable::FromEnvironment(problems);
  vorlcmd::ParsedLine parsed = vorlcmd::ParseCommandLine(line);
  vorlcmd::CommandResult result = vorlcmd::CarryOut(parsed, drives, process::EndingSignalPending);
  process::ReleaseEndingSignals();
  for (const std::string& problem : result.problems)
    if (std::find(problems.begin(), problems.end(), problem) == problems.end())
      problems.push_back(problem);
  for (const std::string& problem : problems)
    WriteAll(kStandardError, "vorlcmd: " + problem + "\n");
  WriteAll(kStandardError, result.standardError);
  WriteAll(kStandardOutput, result.standardOutput);
  return result.exitStatus;
}
