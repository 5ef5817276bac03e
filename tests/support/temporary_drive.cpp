/*
 * Gives tests a host folder that serves as a drive, and runs programs against it with an
 * environment built from scratch. A TemporaryDrive owns its folder from construction to
 * destruction, while the history folder is shared by all runs of the test process and lasts until
 * it exits. RunProgramIn waits for its program and collects what it wrote; StartWindowsSwitchAlone
 * returns at once and leaves the process to the caller. Both put the environment together first
 * and take pointers to it afterwards, since those pointers hold only while the strings stay
 * unchanged.
 */
#include "support/temporary_drive.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "dos/drives.h"
#include "support/null_ended.h"

namespace fs = std::filesystem;

TemporaryDrive::TemporaryDrive() {
  std::string pattern = (fs::temp_directory_path() / "vorlane-drive-XXXXXX").string();
  // mkdtemp writes the final name over the X's in place, so it needs the string's own buffer.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("no temporary folder");
  root_ = pattern;
}

// Errors go into `ignored` because a destructor must not throw. The loop adds the owner's rights
// to a folder before the iterator steps down into it, so nested folders are reached too.
TemporaryDrive::~TemporaryDrive() {
  std::error_code ignored;
  // Read-only folders of a test must not keep it from cleaning up.
  for (auto& entry : fs::recursive_directory_iterator(root_, ignored))
    fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
  fs::remove_all(root_, ignored);
}

// Makes the folders on the way and replaces a file that is already there. Binary mode keeps line
// ends as given.
void TemporaryDrive::write(const std::string& relative, const std::string& content) const {
  fs::path file = path(relative);
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << content;
}

// A file that cannot be opened reads as empty text, just like an empty file; exists() tells a
// missing one apart.
std::string TemporaryDrive::read(const std::string& relative) const {
  std::ifstream in(path(relative), std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

bool TemporaryDrive::exists(const std::string& relative) const {
  return fs::exists(path(relative));
}

void TemporaryDrive::makeFolder(const std::string& relative) const {
  fs::create_directories(path(relative));
}

// Folders leave no entry, so an empty one does not show. The map sorts by path, which makes
// results comparable whatever order the host lists them in.
std::map<std::string, std::string> TemporaryDrive::files() const {
  std::map<std::string, std::string> all;
  for (auto& entry : fs::recursive_directory_iterator(root_))
    if (entry.is_regular_file()) {
      std::string relative = fs::relative(entry.path(), root_).string();
      all[relative] = read(relative);
    }
  return all;
}

dos::DriveTable TemporaryDrive::asDriveC(const std::string& workingFolder) const {
  return dos::DriveTable({{'C', root_}}, workingFolder.empty() ? root_ : path(workingFolder));
}

namespace {

struct HistoryFolder {
  HistoryFolder() {
    std::string pattern = (fs::temp_directory_path() / "vorlane-history-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("no temporary folder");
    path = pattern;
  }
  ~HistoryFolder() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
  std::string path;
};

}  // namespace

// Made on the first call and removed when static objects are destroyed at a normal exit. A forked
// child that leaves by _exit does not run that destructor, so it cannot remove the folder under
// its parent.
const std::string& TestHistoryFolder() {
  static HistoryFolder folder;
  return folder.path;
}

// Call this after the caller's own entries are in, so that theirs wins, and before NullEnded, as
// push_back may move the strings. The "=" is part of the comparison, so a longer variable name
// with the same beginning does not count.
void AddTestHistory(std::vector<std::string>& entries) {
  for (const std::string& entry : entries)
    if (entry.rfind("VORLANE_HISTORY=", 0) == 0) return;
  entries.push_back("VORLANE_HISTORY=" + TestHistoryFolder());
}

namespace {
std::string ReadAll(int handle) {
  std::string all;
  char buffer[4096];
  ssize_t got;
  while ((got = read(handle, buffer, sizeof buffer)) > 0)
    all.append(buffer, static_cast<std::size_t>(got));
  return all;
}
}  // namespace

RunResult RunProgramIn(const std::string& folder, const std::string& drive,
                       const std::string& command, const std::vector<std::string>& arguments,
                       const std::vector<std::string>& environment, const std::string& input) {
  // Output and error go to files, so that neither pipe can fill while the other is read.
  char outName[] = "/tmp/vorlane-out-XXXXXX", errName[] = "/tmp/vorlane-err-XXXXXX",
       inName[] = "/tmp/vorlane-in-XXXXXX";
  int out = mkstemp(outName), err = mkstemp(errName), in = mkstemp(inName);
  if (write(in, input.data(), input.size()) != static_cast<ssize_t>(input.size()))
    throw std::runtime_error("cannot write input");
  // The child's descriptor 0 shares this file offset; without the rewind it would start at the end
  // and read nothing.
  lseek(in, 0, SEEK_SET);
  std::vector<std::string> words{command};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv = NullEnded(words);
  std::vector<std::string> entries{"VORLANE_DRIVE_C=" + drive, "PATH=/usr/bin:/bin"};
  entries.insert(entries.end(), environment.begin(), environment.end());
  AddTestHistory(entries);
  std::vector<char*> envp = NullEnded(entries);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in, 0);
  posix_spawn_file_actions_adddup2(&actions, out, 1);
  posix_spawn_file_actions_adddup2(&actions, err, 2);
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);  // no controlling terminal
  pid_t child;
  RunResult result;
  // If the program cannot be started, status stays -1 and both texts come back empty.
  if (posix_spawn(&child, command.c_str(), &actions, &attributes, argv.data(), envp.data()) == 0) {
    int status = 0;
    struct rusage usage {};
    // wait4 also gives the resource usage of this one child, where getrusage would mix in earlier
    // ones.
    wait4(child, &status, 0, &usage);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.peakKib = usage.ru_maxrss;
  }
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // The child's writes moved the shared offsets to the end, so both files are rewound before they
  // are read.
  lseek(out, 0, SEEK_SET);
  lseek(err, 0, SEEK_SET);
  result.output = ReadAll(out);
  result.error = ReadAll(err);
  for (int handle : {out, err, in}) close(handle);
  for (const char* name : {outName, errName, inName}) unlink(name);
  return result;
}

// Does not wait, so the caller has to reap the process. The new session makes its id the process
// group's id as well, which is what kill(-pid, ...) needs. Standard input is inherited.
int StartWindowsSwitchAlone(const std::string& program, const std::string& folder,
                            const std::vector<std::string>& environment) {
  // argv wants writable char pointers, hence the local copies; they need to last only until
  // posix_spawn returns.
  std::string name = program, windows = "c:\\windows", level = "002";
  char* argv[] = {name.data(), windows.data(), level.data(), nullptr};
  std::vector<std::string> entries = environment;
  AddTestHistory(entries);
  std::vector<char*> envp = NullEnded(entries);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  pid_t child = -1;
  posix_spawn(&child, program.c_str(), &actions, &attributes, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  return child;
}

std::string WriteRecordingInterpreter(const std::string& folder, const std::string& log) {
  std::string path = folder + "/record.sh";
  // Logs the second argument and passes over the first. The stream is a temporary, closed at the
  // end of the statement, so the script is complete before it can be run. `log` stands in single
  // quotes and must not contain one.
  std::ofstream(path) << "#!/bin/sh\nprintf '%s\\n' \"$2\" >> '" << log << "'\n";
  fs::permissions(path, fs::perms::owner_all);
  return path;
}
