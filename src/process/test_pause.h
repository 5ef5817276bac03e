#pragma once
// A test's hold on a run at a known point (a copy's temporary whole, before it replaces the
// destination; a swap of a restore), so that a test kills or signals it there instead of racing
// it. Does nothing unless VORLANE_TEST_PAUSE is set.

#include <string>

namespace process {

inline constexpr const char* kTestPauseVariable = "VORLANE_TEST_PAUSE";

// When VORLANE_TEST_PAUSE names a folder holding the FIFOs "copying" and "go": writes
// "<pid> <what>\n" to "copying", then waits until a byte or the end comes on "go".
void PauseForTest(const std::string& what);

}  // namespace process
