#pragma once
// Comparing contents that may be large (files, images): a difference shows the sizes and the
// first place where they part, with a few bytes around it, never the whole of either.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <string_view>

::testing::AssertionResult SameBytes(std::string_view actual, std::string_view expected);
// Files by name: the names only one side has, and for each file on both, SameBytes's report.
::testing::AssertionResult SameFiles(const std::map<std::string, std::string>& actual,
                                     const std::map<std::string, std::string>& expected);
