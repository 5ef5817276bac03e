#pragma once
// Keyboard line entry as state and small operations; showing it is the console's job.

#include <cstddef>
#include <string>

#include "terminal/key.h"

namespace terminal {

inline constexpr std::size_t kLongestEntry = 255;

struct LineEntry {
  std::string text;
  std::size_t position = 0;  // edit position, 0 to text.size()
  bool insertMode = false;
};

enum class EntryOutcome { Going, Finished, Abandoned };

struct EntryChange {
  EntryOutcome outcome = EntryOutcome::Going;
  bool bell = false;
  // The entry must be shown again from this index on, up to the longer of the old and new text.
  std::size_t redrawFrom = std::string::npos;
};

EntryChange ApplyKey(LineEntry& entry, Key key);

}  // namespace terminal
