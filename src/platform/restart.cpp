#include "platform/restart.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/console.h"

extern char** environ;

void RestartMachine(const std::uint8_t* /*routine*/, std::size_t /*length*/) {
  const char* restart = std::getenv("VORLANE_RESTART");
  if (!restart || !*restart) return;
  ReleaseConsole();
  TheConsoleHost().lendTerminal();
  char shell[] = "/bin/sh";
  char dashC[] = "-c";
  std::string command = restart;
  char* arguments[] = {shell, dashC, command.data(), nullptr};
  pid_t child = -1;
  if (posix_spawn(&child, shell, nullptr, nullptr, arguments, environ) == 0) {
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
  }
  TheConsoleHost().takeTerminalBack();
  ReclaimConsole();
}
