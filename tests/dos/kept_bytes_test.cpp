#include "dos/kept_bytes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// A file of 1 MiB whose bytes tell their offset, and the reads made of it.
struct File {
  std::string bytes;
  int reads = 0;
  File() {
    for (std::size_t i = 0; i < (1u << 20); ++i) bytes += static_cast<char>(i * 7 % 251);
  }
  dos::KeptBytes::Reader reader() {
    return [this](std::uint64_t at, unsigned char* out, std::size_t size) {
      ++reads;
      if (at + size > bytes.size()) return false;
      std::memcpy(out, bytes.data() + at, size);
      return true;
    };
  }
  void write(dos::KeptBytes& kept, std::uint64_t at, const std::string& text) {
    bytes.replace(at, text.size(), text);
    kept.written(at, reinterpret_cast<const unsigned char*>(text.data()), text.size());
  }
};

std::string Read(dos::KeptBytes& kept, File& file, std::uint64_t at, std::size_t size,
                 std::uint64_t pieceStart, std::size_t pieceSize) {
  std::string out(size, '\0');
  if (!kept.read(at, reinterpret_cast<unsigned char*>(out.data()), size, pieceStart, pieceSize,
                 file.reader()))
    return "(failed)";
  return out;
}

}  // namespace

TEST(KeptBytes, ReadsOnceAndKeepsWhatIsWritten) {
  File file;
  dos::KeptBytes kept(256 * 1024);
  // Reads inside a kept piece are served from it, however they fall in it.
  EXPECT_EQ(Read(kept, file, 100, 50, 0, 4096), file.bytes.substr(100, 50));
  EXPECT_EQ(Read(kept, file, 4000, 96, 0, 4096), file.bytes.substr(4000, 96));
  EXPECT_EQ(file.reads, 1);
  // One that runs past the piece reads its own.
  EXPECT_EQ(Read(kept, file, 4000, 200, 4000, 200), file.bytes.substr(4000, 200));
  EXPECT_EQ(file.reads, 2);
  // A write across both pieces, starting before the second, reaches each.
  file.write(kept, 3990, std::string(100, 'w'));
  EXPECT_EQ(Read(kept, file, 3900, 196, 0, 4096), file.bytes.substr(3900, 196));
  EXPECT_EQ(Read(kept, file, 4000, 200, 4000, 200), file.bytes.substr(4000, 200));
  // After a failed write the pieces it touched are read again.
  kept.written(4100, nullptr, 10);
  int before = file.reads;
  EXPECT_EQ(Read(kept, file, 4000, 200, 4000, 200), file.bytes.substr(4000, 200));
  EXPECT_EQ(Read(kept, file, 0, 10, 0, 4096), file.bytes.substr(0, 10));
  EXPECT_EQ(file.reads, before + 1);  // the first piece ends before 4100 and stays
  EXPECT_EQ(Read(kept, file, 1 << 20, 1, 1 << 20, 1), "(failed)");
}

TEST(KeptBytes, KeepsTheMostRecentlyUsedWithinItsBudget) {
  File file;
  dos::KeptBytes kept(4 * 65536);
  auto piece = [&](int n) {
    std::uint64_t at = static_cast<std::uint64_t>(n) * 65536;
    return Read(kept, file, at + 5, 5, at, 65536) == file.bytes.substr(at + 5, 5);
  };
  for (int n : {0, 1, 2, 3}) EXPECT_TRUE(piece(n));
  EXPECT_TRUE(piece(0));  // used again: the least recently used is now 1
  EXPECT_TRUE(piece(4));  // over the budget: 1 goes
  EXPECT_EQ(file.reads, 5);
  for (int n : {0, 2, 3, 4}) EXPECT_TRUE(piece(n));
  EXPECT_EQ(file.reads, 5);
  EXPECT_TRUE(piece(1));
  EXPECT_EQ(file.reads, 6);
  kept.clear();
  EXPECT_TRUE(piece(1));
  EXPECT_EQ(file.reads, 7);
}
