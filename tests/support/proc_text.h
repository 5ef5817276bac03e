#pragma once
// A file of /proc read whole, or as much of it as there was: a process may end while it is
// read, and its files then fail with ESRCH, which an istreambuf_iterator throws on.

#include <fcntl.h>
#include <unistd.h>

#include <string>

inline std::string ProcText(const std::string& path) {
  std::string text;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char buffer[4096];
  for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) > 0;)
    text.append(buffer, static_cast<std::size_t>(got));
  close(fd);
  return text;
}
