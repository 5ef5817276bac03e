// The program's logic reaches the host only through the platform: the build keeps it from
// including what lies above it, this test from including the operating system.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>

TEST(Layering, NothingUnderSwitchingIncludesAnOperatingSystemHeader) {
  // C++ headers that reach files, the environment, signals, threads or clocks.
  const std::set<std::string> hostReaching = {
      "filesystem", "fstream",    "iostream", "istream", "ostream", "cstdio", "csignal",
      "cstdlib",    "thread",     "chrono",   "ctime",   "future",  "mutex",  "condition_variable",
      "stop_token", "syncstream", "print"};
  std::regex include(R"(^\s*#\s*include\s*<([^>]+)>)");
  int includes = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(SWITCHING_SOURCE_DIR)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream file(entry.path());
    std::string line;
    for (int number = 1; std::getline(file, line); ++number) {
      std::smatch found;
      if (!std::regex_search(line, found, include)) continue;
      ++includes;
      std::string header = found[1];
      std::string where = entry.path().filename().string() + ":" + std::to_string(number);
      // <unistd.h>, <sys/stat.h>, <termios.h>: a C or system header.
      EXPECT_EQ(header.find_first_of("./"), std::string::npos) << where << ": <" << header << ">";
      EXPECT_FALSE(hostReaching.count(header)) << where << ": <" << header << ">";
    }
  }
  EXPECT_GT(includes, 0);
}
