#include "platform/command.h"

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dos/dosbox_config.h"
#include "dos/drive_variable.h"
#include "dos/drives.h"
#include "dos/fat_check.h"
#include "dos/fat_file_writer.h"
#include "dos/folder_drive.h"
#include "dos/image_drive.h"
#include "platform/console_backend.h"
#include "platform/drive_lock.h"
#include "platform/ending.h"
#include "platform/run_context.h"
#include "process/child_process.h"

extern char** environ;

using namespace process;
using namespace terminal;

namespace platform {

namespace {

// The first entry spelled exactly COMSPEC=, as DOS looks it up; else the vorlcmd beside this
// program (`own` set). Never a bare or relative name, which the host would look for in the
// wrong place.
std::string InterpreterPath(RunContext& context, CallSite where, bool& own) {
  own = false;
  constexpr std::string_view kKey = "COMSPEC=";
  for (char** entry = environ; entry && *entry; ++entry) {
    if (std::strncmp(*entry, kKey.data(), kKey.size()) != 0) continue;
    std::string path = *entry + kKey.size();
    if (path.empty() || path.front() != '/') {
      AddHostLine(context, "COMSPEC must be an absolute path to the command interpreter; it is \"" +
                               path + "\"");
      RaiseFailure(context, kIllegalFunctionCall, where);
    }
    return path;
  }
  if (context.programFolder.empty()) {
    AddHostLine(context,
                "cannot tell which folder holds this program, so not where vorlcmd is; set "
                "COMSPEC to the absolute path of vorlcmd");
    RaiseFailure(context, kIllegalFunctionCall, where);
  }
  own = true;
  return context.programFolder + "/vorlcmd";
}

bool StartsName(std::string_view line, std::size_t at) {
  return at == 0 || std::string_view(" \t=,;>+").find(line[at - 1]) != std::string_view::npos;
}

// A drive letter that a line names and that has no drive: the DOS report stays as it is, and a
// line after the screen says what to set.
void ExplainMissingDrives(RunContext& context, std::string_view line) {
  for (std::size_t at = 0; at + 1 < line.size(); ++at) {
    char letter = static_cast<char>(line[at] & ~0x20);
    if (line[at + 1] != ':' || letter < 'A' || letter > 'Z' || !StartsName(line, at)) continue;
    std::string drive = std::string(1, letter) + ":\\";
    if (context.drives.resolve(drive).error != dos::FileError::NoSuchDrive) continue;
    if (std::optional<std::string> place = dos::DrivePlace(letter);
        place && dos::NamesAnImage(*place))
      continue;  // refused: its own line says why
    AddHostLine(context, WhyNoDrive(letter));
  }
}

}  // namespace

std::string WhyNoDrive(char letter) {
  std::string drive = std::string(1, letter) + ":";
  std::string variable = dos::DriveVariable(letter);
  if (std::optional<std::string> value = dos::DrivePlace(letter))
    return dos::NamesAnImage(*value)
               ? "drive " + drive + " (" + *value + ") was refused: the line on its image says why"
               : "drive " + drive + " does not exist: " + variable + "=" + *value +
                     " names no folder or usable disk image";
  if (std::string unplaced = dos::UnplacedDosboxDriveAdvice(letter); !unplaced.empty())
    return "drive " + drive + " does not exist: " + unplaced;
  return "drive " + drive + " does not exist: set " + variable + " to the folder that is drive " +
         drive;
}

namespace {

// This program's environment without the variables meant for our own vorlcmd alone, and then
// `told` (which must outlive it): built for each command, as setting and removing them in
// this process's own costs more.
std::vector<char*> ChildEnvironment(std::vector<std::string>& told) {
  auto ours = [](std::string_view entry) {
    for (std::string_view name :
         {dos::kCallerFlushesFolders, dos::kRunVariable, dos::kRunLookedVariable})
      if (entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == '=')
        return true;
    return false;
  };
  std::vector<char*> environment;
  for (char** entry = environ; entry && *entry; ++entry)
    if (!ours(*entry)) environment.push_back(*entry);
  for (std::string& entry : told) environment.push_back(entry.data());
  environment.push_back(nullptr);
  return environment;
}

// This run among all others, for the copies of its own vorlcmd: named at its first command.
const std::string& RunName(RunContext& context) {
  if (context.commands.runName.empty()) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    context.commands.runName = std::to_string(getpid()) + "-" + std::to_string(now.tv_sec) + "." +
                               std::to_string(now.tv_nsec);
  }
  return context.commands.runName;
}

}  // namespace

bool RunCommand(RunContext& context, std::string_view commandLine, CommandFailure failure,
                CallSite where) {
  return RunCommand(context, commandLine, std::string_view(), failure, where);
}

bool RunCommand(RunContext& context, std::string_view commandLine, std::string_view writes,
                CommandFailure failure, CallSite where) {
  if (commandLine.size() > kLongestCommandLine) RaiseFailure(context, kIllegalFunctionCall, where);
  bool own = false;
  std::string interpreter = InterpreterPath(context, where, own);
  // Our own vorlcmd leaves the flush of a folder to FlushWrittenFolders, once for all the
  // step's copies into it; any other interpreter is not told so.
  std::vector<std::string> told;
  if (own && !writes.empty()) {
    told.push_back(std::string(dos::kCallerFlushesFolders) + "=1");
    context.commands.unflushedFiles.emplace_back(writes);
  }
  // An image is checked for damage once a run, by the first of our own copies that changes it.
  if (own) {
    told.push_back(std::string(dos::kRunVariable) + "=" + RunName(context));
    told.push_back(std::string(dos::kRunLookedVariable) + "=" + ImagesLookedAt(context));
  }
  bool expected = failure == CommandFailure::Expected;
  std::vector<char*> environment = ChildEnvironment(told);
  ChildOutcome outcome = RunChildOnConsole(
      context, interpreter, {interpreter, "/C", std::string(commandLine)},
      expected ? ChildErrors::Discarded : ChildErrors::Shown, OutputKind::Dos, environment.data());
  if (outcome.startError != 0) {
    AddHostLine(context, "cannot start the command interpreter " + interpreter + ": " +
                             std::strerror(outcome.startError));
    bool noRoom = outcome.startError == ENOMEM || outcome.startError == EAGAIN;
    RaiseFailure(context, noRoom ? kOutOfMemory : kIllegalFunctionCall, where);
  }
  if (outcome.succeeded()) return true;
  if (expected) return false;
  NoteCommandFailed(context);
  ExplainMissingDrives(context, commandLine);
  return false;
}

namespace {

// The folder a written name leads to, as typed ("C:\\WINDOWS\\" of "c:/windows/win.ini"),
// so that names in one folder are looked up once between them; empty where the last component
// may move the folder itself ("." or "..", a trailing separator).
std::string TypedFolder(std::string_view name) {
  std::size_t cut = name.find_last_of("\\/:");
  std::string_view last = cut == std::string_view::npos ? name : name.substr(cut + 1);
  if (last.empty() || last.front() == '.') return {};
  std::string folder = dos::UpperCaseName(name.substr(0, name.size() - last.size()));
  std::replace(folder.begin(), folder.end(), '/', '\\');
  return folder.empty() ? std::string(".\\") : folder;
}

}  // namespace

void FlushWrittenFolders(RunContext& context) {
  const dos::DriveTable& drives = context.drives;
  std::vector<std::pair<const dos::Drive*, dos::DrivePath>> flushed;
  std::vector<std::string> typedFlushed;
  for (const std::string& name : context.commands.unflushedFiles) {
    std::string typed = TypedFolder(name);
    if (!typed.empty() &&
        std::find(typedFlushed.begin(), typedFlushed.end(), typed) != typedFlushed.end())
      continue;
    // Where the name leads is enough: the drive finds the folder itself when it flushes it.
    dos::ResolvedName file = drives.place(name);
    if (file.device != dos::Device::None || !file.drive) continue;
    std::pair<const dos::Drive*, dos::DrivePath> folder{file.drive, file.path};
    if (!folder.second.empty()) folder.second.pop_back();
    if (!typed.empty()) typedFlushed.push_back(std::move(typed));
    // Two spellings of one folder: still flushed once.
    if (std::find(flushed.begin(), flushed.end(), folder) != flushed.end()) continue;
    flushed.push_back(std::move(folder));
    drives.flushFolderOf(file);
  }
  context.commands.unflushedFiles.clear();
}

}  // namespace platform
