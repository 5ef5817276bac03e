#pragma once
// What every kind of drive promises, as one table of tests (drive_contract_test.cpp) run
// against each kind. A kind of drive joins it with a maker of its own:
//
//   INSTANTIATE_TEST_SUITE_P(Image, DriveContract,
//                            testing::Values(DriveKind{"Image", [] { return MakeImage(); }}),
//                            DriveKindName);
//
// Paths in the set-up are "/"-separated host-style paths from the drive's root, spelled as they
// are to be stored; tests keep to upper-case 8.3 names except where they test spelling.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "dos/drive.h"

// One drive of a kind, empty at first, set up by the test and then looked at through `drive`.
class DriveUnderTest {
 public:
  virtual ~DriveUnderTest() = default;
  virtual void addFile(const std::string& path, const std::string& content) = 0;
  virtual void addFolder(const std::string& path) = 0;
  // The file may not be written: DOS's read-only attribute, or the host's refusal.
  virtual void makeReadOnly(const std::string& path) = 0;
  // Every file on the drive with its content, by path as spelled on the drive.
  virtual std::map<std::string, std::string> files() = 0;
  // The drive itself; called after the set-up, and the same drive on every call.
  virtual const dos::Drive& drive() = 0;
};

struct DriveKind {
  std::string name;
  std::function<std::unique_ptr<DriveUnderTest>()> make;
};

inline void PrintTo(const DriveKind& kind, std::ostream* out) {
  *out << kind.name;
}

inline std::string DriveKindName(const testing::TestParamInfo<DriveKind>& info) {
  return info.param.name;
}

class DriveContract : public testing::TestWithParam<DriveKind> {
 protected:
  void SetUp() override { subject = GetParam().make(); }
  std::unique_ptr<DriveUnderTest> subject;
};
