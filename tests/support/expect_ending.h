#pragma once
// Runs code that ends the program and gives the exit status it ended with (-1: it returned).

#include <functional>

#include "platform/ending.h"

inline int EndingStatusOf(const std::function<void()>& run) {
  try {
    run();
  } catch (const platform::ProgramExit& exit) {
    return exit.status;
  }
  return -1;
}
