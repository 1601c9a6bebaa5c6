#pragma once
// Hash maps keyed by cells, hashed with SipHash-1-3 under a per-map random key
// so that formula text from a document cannot choose colliding cells.
// Like equality, the hash reads col then row and ignores the "$" marks.

#include <cstddef>
#include <cstdint>
#include <unordered_map>

#include "crypto/random.hpp"
#include "narvo_core/cell.hpp"

namespace narvo_core::cell {

class CellHasher {
 public:
  CellHasher(std::uint64_t k0, std::uint64_t k1) : k0_(k0), k1_(k1) {}
  // A key of 128 bits drawn from `random`.
  static CellHasher random(crypto::RandomSource& random);

  std::size_t operator()(const CellRef& cell) const noexcept;

 private:
  std::uint64_t k0_;
  std::uint64_t k1_;
};

template <class V>
using CellMap = std::unordered_map<CellRef, V, CellHasher>;

// An empty map with a fresh random key.
template <class V>
CellMap<V> new_cell_map(crypto::RandomSource& random = crypto::system_random()) {
  return CellMap<V>(0, CellHasher::random(random));
}

}  // namespace narvo_core::cell
