#pragma once
// Pieces of a file's bytes kept in memory for later reads, the most recently used ones up to a
// budget: folders and FAT tables are read again and again within one run.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>

namespace dos {

class KeptBytes {
 public:
  // Reads `size` bytes at `offset` from the file; false when it can't.
  using Reader = std::function<bool(std::uint64_t offset, unsigned char* bytes, std::size_t size)>;

  explicit KeptBytes(std::size_t budget) : budget_(budget) {}

  // Copies the bytes at [offset, offset + size) from a kept piece that holds them all, or reads
  // the piece [pieceStart, pieceStart + pieceSize), which must hold them, and keeps it.
  bool read(std::uint64_t offset, unsigned char* buffer, std::size_t size, std::uint64_t pieceStart,
            std::size_t pieceSize, const Reader& reader);
  // What was written at `offset` replaces the kept bytes there; after a failed write
  // (`bytes` null) the pieces it touched are let go of.
  void written(std::uint64_t offset, const unsigned char* bytes, std::size_t size);
  void clear();

 private:
  struct Piece {
    std::unique_ptr<unsigned char[]> bytes;
    std::size_t size = 0;
    std::list<std::uint64_t>::iterator use;  // its place among the starts in `uses_`
  };
  void makeRoom(std::size_t size);
  void drop(std::map<std::uint64_t, Piece>::iterator piece);

  std::size_t budget_;
  std::size_t kept_ = 0;                   // bytes in pieces
  std::size_t largest_ = 0;                // the largest piece ever kept, for finding overlaps
  std::map<std::uint64_t, Piece> pieces_;  // by start
  std::list<std::uint64_t> uses_;          // the pieces' starts, the least recently used first
};

}  // namespace dos
