// vorlcmd: carries out the command lines that vorlset hands to its command interpreter.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "dos/drives.h"
#include "dos/fat_check.h"
#include "dos/fat_file_writer.h"
#include "dos/folder_drive.h"
#include "dos/write_all.h"
#include "interpreter/command_line.h"
#include "interpreter/copy_command.h"
#include "process/file_users.h"
#include "process/held_signals.h"

namespace {
constexpr int kStandardOutput = 1;
constexpr int kStandardError = 2;

constexpr std::string_view kHelp =
    R"(Usage: vorlcmd /C COMMAND-LINE
       vorlcmd --help | --version

The command interpreter that vorlset hands its copy lines to. It knows one
command and one redirection:
  copy SOURCE [DESTINATION] [/A] [/B] [/V]   [>FILE or >nul:]
Its lines end in CR LF, as DOS writes them. See vorlcmd(1).

Environment:
  VORLANE_DRIVE_<L>       the host folder (or disk image) that is drive L:
  VORLANE_DOSBOX_CONF     DOSBox configuration files, separated by ':', whose
                          [autoexec] mount and imgmount lines give the other letters
  VORLANE_DOSBOX_DIR      the folder DOSBox starts in: relative mount paths are taken
                          from it (without it such a line gives no drive)
  VORLANE_CURRENT         the current drive and directory, e.g. C:\VORLANE (else
                          the working directory decides)
  HOME                    what ~ stands for in a DOSBox configuration
  VORLANE_HISTORY         the folder (else $XDG_STATE_HOME/vorlane, else
                          ~/.local/state/vorlane) whose folder intent keeps the intent
                          record of a disk image that has more than one hard link
  VORLANE_CALLER_FLUSHES_FOLDERS
                          1: the caller flushes the folders a copy wrote (vorlset
                          sets it for its own vorlcmd); else each copy flushes its own
  VORLANE_RUN             the run a copy belongs to (vorlset sets it for its own
                          vorlcmd): a disk image checked for damage by an earlier copy
                          of the run, and not changed since, is not walked again
  VORLANE_RUN_LOOKED      given with VORLANE_RUN: the disk images the run found no
                          program without a lock writing, each as it was then; a
                          copy into one still so does not look through /proc again
  VORLANE_TEST_PAUSE      for the tests only: a folder of two FIFOs at which each copy
                          waits, its temporary whole, until the test lets it go

Exit status: 0 the copy was made, 1 it was not, 2 a usage error.
)";

// A program writing the image right now that is neither one of ours nor the run that started
// this copy: mtools and the like take no lock, so they are looked for as late as can be.
std::string OtherWriterOf(const dos::ImageFile& image) {
  for (const process::FileUser& user : process::UsersOfFile(image.device(), image.inode()))
    if (user.writing && !user.oneOfOurs && !user.ending &&
        !process::AncestorOfThisProcess(user.pid))
      return "process " + std::to_string(user.pid) + " (" + user.name + ")";
  return "";
}

constexpr std::string_view kVersion =
    "vorlcmd, the command interpreter of Vorlane Rev 6.0\n"
    "Copyright (C) 1994 Vorlane developers\n";
}  // namespace

int main(int argc, char** argv) {
  std::string_view option = argc > 1 ? argv[1] : "";
  if (argc == 2 && (option == "--help" || option == "--version"))
    return WriteAll(kStandardOutput, option == "--help" ? kHelp : kVersion) ? 0 : 1;
  if (option != "/C" && option != "/c") {
    std::fputs("usage: vorlcmd /C command-line (vorlcmd --help for more)\n", stderr);
    return 2;
  }
  std::string line;
  for (int i = 2; i < argc; ++i) {
    if (i > 2) line += ' ';
    line += argv[i];
  }
  // A signal that comes during the copy stops it between two blocks, its temporary file
  // removed, and then ends the program.
  std::optional<process::EndingSignalsHeld> held(std::in_place);
  dos::DriveOptions options;
  options.otherWriterCheck = OtherWriterOf;
  if (const char* flushes = std::getenv(dos::kCallerFlushesFolders);
      flushes && std::string_view(flushes) == "1")
    options.foldersFlushedByCaller = true;
  if (const char* run = std::getenv(dos::kRunVariable)) options.checkingRun = run;
  // An empty list is not parsed: the stream that parses one sets up the C++ locale, which
  // every copy would pay for at its start.
  if (const char* looked = std::getenv(dos::kRunLookedVariable); looked && *looked)
    options.runLookedAt = dos::LookedAtStamps(looked);
  std::vector<std::string> problems;
  dos::DriveTable drives = dos::DriveTable::FromEnvironment(problems, options);
  interpreter::ParsedLine parsed = interpreter::ParseCommandLine(line);
  interpreter::CommandResult result =
      interpreter::CarryOut(parsed, drives, process::EndingSignalsHeld::pending);
  held.reset();
  for (const std::string& problem : result.problems)
    if (std::find(problems.begin(), problems.end(), problem) == problems.end())
      problems.push_back(problem);
  for (const std::string& problem : problems)
    WriteAll(kStandardError, "vorlcmd: " + problem + "\n");
  WriteAll(kStandardError, result.standardError);
  WriteAll(kStandardOutput, result.standardOutput);
  return result.exitStatus;
}
