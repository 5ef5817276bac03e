#pragma once
// What one run holds from its start-up to its ending. The start-up makes it once and hands it
// by reference to everything that uses it: no state of a run lives anywhere else. Process-wide
// are only the flags that signal handlers set (the terminal's and the child processes').

#include <map>
#include <string>
#include <vector>

#include "dos/drives.h"
#include "platform/run_context_fwd.h"
#include "platform/text_channels.h"
#include "process/file_users.h"
#include "terminal/console_host.h"

namespace platform {

class ChangeRecorder;

// What the endings read: the status a normal end gives, the lines for the host user, and the
// names that reports show.
struct EndingState {
  bool commandFailed = false;
  bool noConfiguration = false;
  std::string programName = "vorlset";
  std::string moduleName = "        ";
  std::vector<std::string> hostLines;
  // The programs leave at their ending through exit(), tests through ProgramExit: the first
  // exception a statically linked program throws makes the unwinder sort every frame of the
  // program, which costs more than the rest of a short run.
  bool leaveThroughExit = false;
};

// What the commands of the run share.
struct CommandState {
  std::string runName;
  // Files written by this program's own vorlcmd whose folders are not flushed yet.
  std::vector<std::string> unflushedFiles;
};

class RunContext {
 public:
  RunContext() = default;
  RunContext(const RunContext&) = delete;
  RunContext& operator=(const RunContext&) = delete;

  EndingState endings;
  // The drives, none until the start-up reads them from the environment.
  dos::DriveTable drives{std::map<char, std::shared_ptr<const dos::Drive>>(), 0};
  // The host that shows the screen and reads the keyboard, and what the screen holds.
  terminal::ConsoleHost* consoleHost = nullptr;
  terminal::ConsoleState console;
  TextChannels channels;
  // What keeps the files' earlier states; without one nothing is kept (the logic in a test).
  ChangeRecorder* recorder = nullptr;
  CommandState commands;
  // The host folder that holds this program, where its own vorlcmd is; empty when unknown.
  std::string programFolder;
  // Who had each image open when the run began, by its hold's key (the look costs
  // milliseconds): a hold taken at once, before any command, can go by it while it shows nobody
  // to refuse.
  std::map<std::string, std::vector<process::FileUser>> imageUsersAtStart;
  // The image's host stamp right before a look that found no other program writing it: our
  // own copies may go by that look while nothing else has written the image since.
  std::map<std::string, std::string> imageLookedAt;
};

}  // namespace platform
