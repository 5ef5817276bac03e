#pragma once
// Where in the program's own code a platform operation was called from, for failure reports:
// each call in the program's logic names its own fixed number, so that renaming or splitting a
// file changes no printed address. Calls from elsewhere (tests) name none.

#include <cstdint>

namespace platform {

struct CallSite {
  std::uint16_t place = 0;
};

constexpr CallSite At(std::uint16_t place) {
  return CallSite{place};
}

}  // namespace platform
