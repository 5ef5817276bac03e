/*
 * Serves the bytes of a disk kept in a VHD file that grows: the offset gives a block, the table
 * gives the block's place in the file, and the block's bitmap tells which sectors to take from
 * there. Open() hands out a disk only after reload() has checked the file and filled the footer,
 * header, table and end marks that the other methods rely on. read() and write() cut a request at
 * block borders and pass the pieces to readInBlock() and writeInBlock(), and a write to a block
 * with no place goes on to allocate(). Bitmaps once read stay in bitmaps_, so a change must reach
 * both the file and that map.
 */
#include "dos/vhd_disk.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "dos/image_file.h"

namespace dos {

namespace {

constexpr std::uint64_t kSector = 512;

// The highest bit of a byte stands for its first sector: sector 10 is in byte 1, shifted down by
// 5.
bool BitOf(const std::string& bitmap, std::uint64_t sector) {
  return (static_cast<unsigned char>(bitmap[sector / 8]) >> (7 - sector % 8) & 1) != 0;
}

void SetBit(std::string& bitmap, std::uint64_t sector) {
  // The same order as BitOf(): sector 10 sets 0x20 in byte 1.
  bitmap[sector / 8] = static_cast<char>(bitmap[sector / 8] | 0x80 >> (sector % 8));
}

bool AllZero(const char* bytes, std::size_t size) {
  return std::all_of(bytes, bytes + size, [](char c) { return c == 0; });
}

// A value that is already a multiple stays as it is: with 512, 512 gives 512 and 513 gives 1024.
std::uint64_t RoundUp(std::uint64_t value, std::uint64_t to) {
  return (value + to - 1) / to * to;
}

}  // namespace

Opened<VhdDisk> VhdDisk::Open(int handle, bool ownsHandle, const std::string& path) {
  std::unique_ptr<VhdDisk> disk(new VhdDisk);
  disk->handle_ = handle;
  disk->ownsHandle_ = ownsHandle;
  disk->path_ = path;
  if (FileResult loaded = disk->reload(); loaded.code != FileError::None) {
    disk->ownsHandle_ = false;  // the caller closes it
    return {loaded.code, nullptr, std::move(loaded.problem)};
  }
  return {FileError::None, std::move(disk)};
}

VhdDisk::~VhdDisk() {
  if (ownsHandle_ && handle_ >= 0) ::close(handle_);
}

FileResult VhdDisk::reload() {
  // An empty table makes read() and write() refuse, so a check that fails before the table is
  // filled leaves a disk that serves nothing.
  bitmaps_.clear();
  table_.clear();
  auto damaged = [&](const std::string& why) {
    return FileResult{FileError::DeviceFault, {}, "is a damaged VHD image: " + why};
  };
  struct stat info {};
  if (fstat(handle_, &info) != 0) return damaged(std::strerror(errno));
  fileSize_ = static_cast<std::uint64_t>(info.st_size);
  std::string copy(kVhdFooterSize, '\0');
  // Kept as raw bytes, because allocate() writes them again unchanged at each new end of the file.
  footerBytes_.assign(kVhdFooterSize, '\0');
  // At least 2048 bytes are needed, which also keeps the subtractions from fileSize_ here and
  // below from wrapping under zero.
  if (fileSize_ < kVhdFooterSize * 2 + kVhdHeaderSize ||
      !ReadAllAt(handle_, footerBytes_.data(), kVhdFooterSize, fileSize_ - kVhdFooterSize) ||
      !ReadAllAt(handle_, copy.data(), kVhdFooterSize, 0))
    return damaged("the file is too short");
  VhdParsed<VhdFooter> footer = ParseVhdFooter(footerBytes_);
  if (!footer.parsed) return damaged(footer.problem + " (at its end)");
  footer_ = footer.parts;
  if (footer_.type == VhdType::Fixed) return damaged("its footer says it is a fixed one");
  if (copy != footerBytes_)
    return damaged("the copy of its footer at its start disagrees with the footer at its end");
  std::string header(kVhdHeaderSize, '\0');
  if (footer_.dataOffset > fileSize_ - kVhdHeaderSize ||
      !ReadAllAt(handle_, header.data(), kVhdHeaderSize, footer_.dataOffset))
    return damaged("its dynamic header lies past its end");
  VhdParsed<VhdDynamicHeader> parsedHeader = ParseVhdDynamicHeader(header);
  if (!parsedHeader.parsed) return damaged(parsedHeader.problem);
  header_ = parsedHeader.parts;
  const std::uint64_t block = header_.blockSize;
  // Multiplied in 64 bits, since 2048 entries of 2 MiB already pass 32. The check also means that
  // the entries counted below are no more than the table has, so a block number fits in 32 bits.
  if (static_cast<std::uint64_t>(header_.maxTableEntries) * block < footer_.currentSize)
    return damaged("its block table is too small for its disk");
  // One bit a sector, then whole sectors: a 2 MiB block has 4096 sectors and a bitmap of 512
  // bytes; a 4 KiB block needs one byte and still takes 512.
  bitmapBytes_ = RoundUp((block / kSector + 7) / 8, kSector);
  // A last block that the disk fills only in part needs an entry too: 5 MiB in blocks of 2 MiB
  // gives 3.
  const std::uint64_t entries = footer_.currentSize / block + (footer_.currentSize % block != 0);
  // The whole table counts here, entries past the disk's end included, because its space in the
  // file is taken either way.
  std::uint64_t tableBytes = RoundUp(header_.maxTableEntries * 4ull, kSector);
  if (header_.tableOffset > fileSize_ || tableBytes > fileSize_ - header_.tableOffset)
    return damaged("its block table lies past its end");
  // Sized only after the table was found to lie within the file, so a header can't ask for more
  // memory than the file has bytes.
  std::string table(entries * 4, '\0');
  if (!ReadAllAt(handle_, table.data(), table.size(), header_.tableOffset))
    return damaged("its block table can't be read");
  usedEnd_ = std::max(footer_.dataOffset + kVhdHeaderSize, header_.tableOffset + tableBytes);
  const std::uint64_t dataEnd = fileSize_ - kVhdFooterSize;
  table_.resize(entries);
  for (std::uint64_t i = 0; i < entries; ++i) {
    table_[i] = BigEndian32(table, i * 4);
    if (table_[i] == kVhdUnallocated) continue;
    // blockPlace() looks in table_, so the entry has to be stored before this call.
    std::uint64_t place = blockPlace(static_cast<std::uint32_t>(i));
    // A block with its bitmap has to end before the footer. Testing the place first keeps the
    // subtraction from wrapping.
    if (place > dataEnd || bitmapBytes_ + block > dataEnd - place)
      return damaged("its block table points past its end (block " + std::to_string(i) + ")");
    usedEnd_ = std::max(usedEnd_, place + bitmapBytes_ + block);
  }
  return {};
}

std::vector<VhdLocator> VhdDisk::locators() const {
  std::vector<VhdLocator> found;
  for (const VhdDynamicHeader::LocatorEntry& entry : header_.locatorEntries) {
    // The length comes from the file, so it is capped before memory is taken for it.
    std::uint32_t length = std::min<std::uint32_t>(entry.length, 64 * 1024);
    std::string data(length, '\0');
    // A locator that can't be read is passed over, and the others still count.
    if (entry.offset > fileSize_ || !ReadAllAt(handle_, data.data(), length, entry.offset))
      continue;
    std::string path = VhdLocatorPath(entry.platform, data);
    if (!path.empty()) found.push_back({entry.platform, path});
  }
  return found;
}

// The block must have a place. The pointer leads into bitmaps_ and holds until that entry is
// erased or the map cleared. A failed read keeps nothing, so the next call tries again.
const std::string* VhdDisk::bitmapOf(std::uint32_t block) const {
  auto kept = bitmaps_.find(block);
  if (kept != bitmaps_.end()) return &kept->second;
  std::string bitmap(bitmapBytes_, '\0');
  if (!ReadAllAt(handle_, bitmap.data(), bitmap.size(), blockPlace(block))) return nullptr;
  return &bitmaps_.emplace(block, std::move(bitmap)).first->second;
}

// A parent may be smaller than its child: with 100 bytes left in the parent, a read of 300 takes
// those 100 and fills 200 with zeros. A differencing disk needs setParent() before its first read,
// as without a parent all of this is zeros.
bool VhdDisk::readBeneath(std::uint64_t offset, char* buffer, std::size_t size) const {
  std::uint64_t fromParent = 0;
  if (parent_ && offset < parent_->size()) {
    fromParent = std::min<std::uint64_t>(size, parent_->size() - offset);
    if (!parent_->read(offset, buffer, static_cast<std::size_t>(fromParent))) return false;
  }
  std::memset(buffer + fromParent, 0, size - fromParent);
  return true;
}

bool VhdDisk::read(std::uint64_t offset, void* buffer, std::size_t size) const {
  // Compared by subtraction, since offset + size could wrap. A read of no bytes at the very end
  // succeeds.
  if (table_.empty() || offset > this->size() || size > this->size() - offset) return false;
  auto* out = static_cast<char*>(buffer);
  while (size > 0) {
    auto block = static_cast<std::uint32_t>(offset / header_.blockSize);
    std::uint64_t inBlock = offset % header_.blockSize;
    // With 2 MiB blocks, 1024 bytes from offset 2096640 become 512 at the end of block 0 and 512
    // at the start of block 1.
    auto count =
        static_cast<std::size_t>(std::min<std::uint64_t>(size, header_.blockSize - inBlock));
    if (!readInBlock(block, inBlock, out, count)) return false;
    out += count;
    offset += count;
    size -= count;
  }
  return true;
}

bool VhdDisk::readInBlock(std::uint32_t block, std::uint64_t inBlock, char* out,
                          std::size_t size) const {
  const std::uint64_t blockStart = static_cast<std::uint64_t>(block) * header_.blockSize;
  if (table_[block] == kVhdUnallocated) return readBeneath(blockStart + inBlock, out, size);
  const std::string* bitmap = bitmapOf(block);
  if (!bitmap) return false;
  const std::uint64_t data = blockPlace(block) + bitmapBytes_;
  while (size > 0) {
    // A run of sectors that are all in the block, or all beneath it.
    bool present = BitOf(*bitmap, inBlock / kSector);
    // The first run may start inside a sector: from 700 it has at most 324 bytes, up to 1024. From
    // there it grows by whole sectors, so each bit tested belongs to the next sector.
    std::size_t run = std::min<std::size_t>(size, kSector - inBlock % kSector);
    while (run < size && BitOf(*bitmap, (inBlock + run) / kSector) == present)
      run += std::min<std::size_t>(kSector, size - run);
    bool got = present ? ReadAllAt(handle_, out, run, data + inBlock)
                       : readBeneath(blockStart + inBlock, out, run);
    if (!got) return false;
    out += run;
    inBlock += run;
    size -= run;
  }
  return true;
}

bool VhdDisk::write(std::uint64_t offset, const void* buffer, std::size_t size) {
  if (table_.empty() || offset > this->size() || size > this->size() - offset) return false;
  const auto* in = static_cast<const char*>(buffer);
  while (size > 0) {
    auto block = static_cast<std::uint32_t>(offset / header_.blockSize);
    std::uint64_t inBlock = offset % header_.blockSize;
    auto count =
        static_cast<std::size_t>(std::min<std::uint64_t>(size, header_.blockSize - inBlock));
    // A failure here leaves the pieces before it written.
    if (!writeInBlock(block, inBlock, in, count)) return false;
    in += count;
    offset += count;
    size -= count;
  }
  return true;
}

// Takes one of three ways: sectors the block already holds are overwritten in place, a block with
// no place goes to allocate(), and otherwise the missing sectors are filled in and their bits set.
// The size must not be 0, or the last sector would be worked out wrongly; the loop in write() sees
// to that.
bool VhdDisk::writeInBlock(std::uint32_t block, std::uint64_t inBlock, const char* in,
                           std::size_t size) {
  const bool allocated = table_[block] != kVhdUnallocated;
  // Zeros need no block where what lies beneath reads as zeros.
  if (!allocated && !parent_ && AllZero(in, size)) return true;
  const std::string* bitmap = allocated ? bitmapOf(block) : nullptr;
  if (allocated && !bitmap) return false;
  const std::uint64_t first = inBlock / kSector, last = (inBlock + size - 1) / kSector;
  bool allPresent = allocated;
  for (std::uint64_t s = first; allPresent && s <= last; ++s) allPresent = BitOf(*bitmap, s);
  if (allPresent) {
    // The bits are set already, so the bitmap needs no write.
    if (!WriteAllAt(handle_, in, size, blockPlace(block) + bitmapBytes_ + inBlock)) return false;
    NoteImageWrite();
    return true;
  }
  // Sectors go into the block in eights, a byte of the bitmap each, their bytes outside the
  // write as they read now: libvhdi misreads a byte whose set and clear bits mix.
  const std::uint64_t from = first / 8 * 8;
  const std::uint64_t to = std::min<std::uint64_t>(last / 8 * 8 + 8, header_.blockSize / kSector);
  std::string sectors((to - from) * kSector, '\0');
  // Read while the bits are still clear, so sectors the block lacks come from beneath it. This
  // works for a block with no place as well.
  if (!readInBlock(block, from * kSector, sectors.data(), sectors.size())) return false;
  std::memcpy(sectors.data() + (inBlock - from * kSector), in, size);
  if (!allocated) return allocate(block, from, sectors);
  // The data first, then the bits that make it seen: cut short between, the sectors still
  // read as before.
  if (!WriteAllAt(handle_, sectors.data(), sectors.size(),
                  blockPlace(block) + bitmapBytes_ + from * kSector))
    return false;
  NoteImageWrite();
  // Changed in a copy, so that the kept bitmap never claims sectors before the file does.
  std::string bits = *bitmap;
  for (std::uint64_t s = from; s < to; ++s) SetBit(bits, s);
  // Only the sectors of the bitmap that changed are written: for sectors 8 to 15 that is bytes 0
  // to 511 of it.
  const std::uint64_t bitsFrom = from / 8 / kSector * kSector;
  const std::uint64_t bitsTo = RoundUp((to - 1) / 8 + 1, kSector);
  if (!WriteAllAt(handle_, bits.data() + bitsFrom, bitsTo - bitsFrom,
                  blockPlace(block) + bitsFrom)) {
    // How much of the bitmap reached the file is unknown now, so the next use has to read it
    // again.
    bitmaps_.erase(block);
    return false;
  }
  bitmaps_[block] = std::move(bits);
  NoteImageWrite();
  return true;
}

// The new block goes where the footer is. The footer is written first, at the new end, so that
// the file ends in a footer at every moment (libvhdi reads a VHD from its end); then the
// block's bitmap (over the old footer) and its sectors, flushed; only then its table entry.
// Killed before the entry, the block is space nothing points to; after it, all there.
bool VhdDisk::allocate(std::uint32_t block, std::uint64_t firstSector, const std::string& sectors) {
  // In a file of 4608 bytes the block goes to 4096, and its table entry will be 8. usedEnd_ wins
  // where the header or the rounded table reaches past the footer's start.
  const std::uint64_t place = RoundUp(std::max(fileSize_ - kVhdFooterSize, usedEnd_), kSector);
  const std::uint64_t end = place + bitmapBytes_ + header_.blockSize;
  // An entry counts sectors in 32 bits, and its highest value already means no block.
  if (place / kSector >= kVhdUnallocated) return false;
  // A dynamic disk's block holds every sector (the rest are zeros, as the file's new space
  // reads); a child's only those written, the rest still read from the parent.
  std::string bitmap(bitmapBytes_, parent_ ? '\0' : '\xFF');
  if (parent_)
    for (std::uint64_t s = firstSector; s < firstSector + sectors.size() / kSector; ++s)
      SetBit(bitmap, s);
  if (!WriteAllAt(handle_, footerBytes_.data(), kVhdFooterSize, end)) return false;
  // Moved on at once: if a later step fails, the next try starts after this space.
  fileSize_ = end + kVhdFooterSize;
  NoteImageWrite();
  // At least 512 bytes long, so it covers what is left of the old footer, which would otherwise
  // show up as disk data.
  if (!WriteAllAt(handle_, bitmap.data(), bitmap.size(), place)) return false;
  NoteImageWrite();
  if (!WriteAllAt(handle_, sectors.data(), sectors.size(),
                  place + bitmapBytes_ + firstSector * kSector))
    return false;
  NoteImageWrite();
  // Without this wait the host could store the entry before the data it points to.
  if (!flush()) return false;
  std::string entry(4, '\0');
  PutBigEndian32(entry, 0, static_cast<std::uint32_t>(place / kSector));
  if (!WriteAllAt(handle_, entry.data(), entry.size(), header_.tableOffset + block * 4ull))
    return false;
  // Set only after the file has the entry, so a failed write leaves the block without a place here
  // as well.
  table_[block] = static_cast<std::uint32_t>(place / kSector);
  bitmaps_[block] = std::move(bitmap);
  usedEnd_ = end;
  NoteImageWrite();
  return true;
}

bool VhdDisk::flush() {
  CountImageFlush();
  // Enough for a file that has grown, as fdatasync also stores the new length needed to read the
  // data back.
  return fdatasync(handle_) == 0;
}

}  // namespace dos
