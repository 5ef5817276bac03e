#pragma once
// Words as exec and posix_spawn take them.

#include <string>
#include <vector>

// Pointers to `words`, then a null pointer; good while `words` lives unchanged.
inline std::vector<char*> NullEnded(const std::vector<std::string>& words) {
  std::vector<char*> pointers;
  for (const std::string& word : words) pointers.push_back(const_cast<char*>(word.c_str()));
  pointers.push_back(nullptr);
  return pointers;
}
