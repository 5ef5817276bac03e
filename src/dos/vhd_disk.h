#pragma once
// A VHD that grows as it is written (dynamic), or that holds only what was written since it
// was made from a parent (differencing): a table gives each block of the disk its place in
// the file, and a bitmap before each block says which of its sectors it holds; the rest read
// as zeros or from the parent. A write into a block with no place gives it one at the end of
// the file, in an order that a kill at any moment leaves readable (see allocate()).

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "dos/disk_bytes.h"
#include "dos/vhd_footer.h"

namespace dos {

class VhdDisk : public DiskBytes {
 public:
  // The VHD on `handle` (closed with it when `ownsHandle`): its footer, the copy of it at the
  // start, its dynamic header and its table, each checked. A differencing one gets its parent
  // from setParent().
  static Opened<VhdDisk> Open(int handle, bool ownsHandle, const std::string& path);
  ~VhdDisk() override;
  VhdDisk(const VhdDisk&) = delete;
  VhdDisk& operator=(const VhdDisk&) = delete;

  std::uint64_t size() const override { return footer_.currentSize; }
  bool read(std::uint64_t offset, void* buffer, std::size_t size) const override;
  bool write(std::uint64_t offset, const void* buffer, std::size_t size) override;
  bool flush() override;
  FileResult reload() override;

  const VhdFooter& footer() const { return footer_; }
  const VhdDynamicHeader& header() const { return header_; }
  const std::string& path() const { return path_; }
  // The parent's paths the child's locators name, in the order they are tried.
  std::vector<VhdLocator> locators() const;
  void setParent(std::unique_ptr<DiskBytes> parent, const std::string& path) {
    parent_ = std::move(parent);
    parentPath_ = path;
  }
  std::string format() const override {
    return parent_ ? "a differencing VHD, its parent " + parentPath_ + " only read"
                   : "a dynamic VHD, growing at its end as it is written";
  }

 private:
  VhdDisk() = default;
  // Reads where a block holds no sector: the parent's bytes, or zeros.
  bool readBeneath(std::uint64_t offset, char* buffer, std::size_t size) const;
  bool readInBlock(std::uint32_t block, std::uint64_t inBlock, char* buffer,
                   std::size_t size) const;
  bool writeInBlock(std::uint32_t block, std::uint64_t inBlock, const char* buffer,
                    std::size_t size);
  bool allocate(std::uint32_t block, std::uint64_t firstSector, const std::string& sectors);
  const std::string* bitmapOf(std::uint32_t block) const;
  std::uint64_t blockPlace(std::uint32_t block) const {
    return static_cast<std::uint64_t>(table_[block]) * 512;
  }

  int handle_ = -1;
  bool ownsHandle_ = false;
  std::string path_;
  std::string footerBytes_;
  VhdFooter footer_;
  VhdDynamicHeader header_;
  std::vector<std::uint32_t> table_;
  std::uint64_t fileSize_ = 0;
  std::uint64_t bitmapBytes_ = 0;  // the bitmap before each block, whole sectors
  std::uint64_t usedEnd_ = 0;      // past the header, the table and every block
  mutable std::unordered_map<std::uint32_t, std::string> bitmaps_;
  std::unique_ptr<DiskBytes> parent_;
  std::string parentPath_;
};

}  // namespace dos
