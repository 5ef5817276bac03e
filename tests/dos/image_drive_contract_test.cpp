// The drive contract on an image drive, looked at through mtools.

#include <sstream>
#include <stdexcept>

#include "dos/drive_contract.h"
#include "dos/fat_image_fixture.h"
#include "dos/image_drive.h"

namespace {

// Files are set up and looked at through the fixture's tools, while the contract's own calls go
// through the ImageDrive, so a mistake in the drive can't hide itself.
class ImageDriveUnderTest : public DriveUnderTest {
 public:
  explicit ImageDriveUnderTest(const ImageKind& kind) : image_(kind) {}
  void addFile(const std::string& path, const std::string& content) override {
    image_.put(path, content);
  }
  void addFolder(const std::string& path) override { image_.makeFolder(path); }
  void makeReadOnly(const std::string& path) override { image_.setReadOnly(path); }
  std::map<std::string, std::string> files() override {
    std::map<std::string, std::string> all;
    std::istringstream lines(image_.list());
    for (std::string line; std::getline(lines, line);)
      if (line.rfind("::/", 0) == 0 && line.back() != '/')
        all[line.substr(3)] = image_.type(line.substr(3));
    // Each look at the files checks the file system too, so a contract test that calls this also
    // fails on a damaged image.
    EXPECT_EQ(image_.fsckProblems(), "");
    return all;
  }
  const dos::Drive& drive() override {
    // Opened at the first call and kept, so later calls work on the same drive object.
    if (!drive_) {
      dos::Opened<dos::ImageDrive> opened = dos::ImageDrive::Open(image_.driveValue());
      if (!opened.value) throw std::runtime_error(opened.problem);
      drive_ = std::move(opened.value);
    }
    return *drive_;
  }

 private:
  FatImage image_;
  // Declared after image_, so it is destroyed first and lets go of the image before the fixture
  // does.
  std::unique_ptr<dos::ImageDrive> drive_;
};

}  // namespace

INSTANTIATE_TEST_SUITE_P(Image, DriveContract,
                         testing::Values(DriveKind{"Image",
                                                   [] {
                                                     return std::make_unique<ImageDriveUnderTest>(
                                                         ImageKind{"Fat16", 16, 1, 8 * 1024, false,
                                                                   1});
                                                   }},
                                         DriveKind{"DynamicVhd",
                                                   [] {
                                                     return std::make_unique<ImageDriveUnderTest>(
                                                         ImageKind{"Fat16", 16, 1, 8 * 1024, false,
                                                                   1, Vhd::Dynamic});
                                                   }}),
                         DriveKindName);
