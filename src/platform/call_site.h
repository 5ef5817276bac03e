#pragma once
// Where in the program's own code a platform operation was called from, for failure reports.
// Taken as a default argument, so that each call names its own file and line.

struct CallSite {
  const char* file;
  unsigned line;
};
