/*
 * Answers reads from pieces held in a map by their start, and fetches a piece through the caller's
 * reader when the one tried doesn't cover the request. A list orders the same starts by use, so
 * the least recently used go first when the budget is short. The map, the list and the byte count
 * must always change together.
 */
#include "dos/kept_bytes.h"

#include <algorithm>
#include <cstring>

namespace dos {

bool KeptBytes::read(std::uint64_t offset, unsigned char* buffer, std::size_t size,
                     std::uint64_t pieceStart, std::size_t pieceSize, const Reader& reader) {
  // Steps back to the last piece that starts at or before `offset`; only that one is tried.
  auto piece = pieces_.upper_bound(offset);
  if (piece != pieces_.begin()) {
    --piece;
    if (offset + size <= piece->first + piece->second.size) {
      // Splicing moves the node without invalidating the iterator in `use`.
      uses_.splice(uses_.end(), uses_, piece->second.use);
      std::memcpy(buffer, piece->second.bytes.get() + (offset - piece->first), size);
      return true;
    }
  }
  // Left uninitialised: the read fills it whole or the piece is dropped.
  Piece fresh{std::unique_ptr<unsigned char[]>(new unsigned char[pieceSize]), pieceSize, {}};
  if (!reader(pieceStart, fresh.bytes.get(), pieceSize)) return false;
  std::memcpy(buffer, fresh.bytes.get() + (offset - pieceStart), size);
  if (pieceSize > budget_) return true;
  // emplace() would leave an existing piece of the same start in place.
  if (auto same = pieces_.find(pieceStart); same != pieces_.end()) drop(same);
  makeRoom(pieceSize);
  fresh.use = uses_.insert(uses_.end(), pieceStart);
  kept_ += pieceSize;
  largest_ = std::max(largest_, pieceSize);
  pieces_.emplace(pieceStart, std::move(fresh));
  return true;
}

void KeptBytes::written(std::uint64_t offset, const unsigned char* bytes, std::size_t size) {
  // A piece may start up to `largest_` bytes earlier and still reach in: for offset 10000 and
  // 4096, the search starts at 5904.
  auto piece = pieces_.lower_bound(offset > largest_ ? offset - largest_ : 0);
  while (piece != pieces_.end() && piece->first < offset + size) {
    std::uint64_t start = piece->first, end = start + piece->second.size;
    if (end <= offset) {
      ++piece;
      continue;
    }
    if (!bytes) {
      drop(piece++);
      continue;
    }
    std::uint64_t from = std::max(offset, start), to = std::min<std::uint64_t>(offset + size, end);
    std::memcpy(piece->second.bytes.get() + (from - start), bytes + (from - offset),
                static_cast<std::size_t>(to - from));
    ++piece;
  }
}

void KeptBytes::clear() {
  pieces_.clear();
  uses_.clear();
  kept_ = 0;
}

void KeptBytes::makeRoom(std::size_t size) {
  while (!uses_.empty() && kept_ + size > budget_) drop(pieces_.find(uses_.front()));
}

void KeptBytes::drop(std::map<std::uint64_t, Piece>::iterator piece) {
  kept_ -= piece->second.size;
  uses_.erase(piece->second.use);
  pieces_.erase(piece);
}

}  // namespace dos
