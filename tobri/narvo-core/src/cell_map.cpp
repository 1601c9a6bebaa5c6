/*
 * Hashes cell positions for hash tables with keyed SipHash-1-3, the key being drawn from a random
 * source and kept in the hasher. Only column and row go in, not the $ marks, so A1 and $A$1 hash
 * alike.
 */
#include "narvo_core/cell_map.hpp"

#include <array>
#include <bit>
#include <cstring>

namespace narvo_core::cell {

namespace {

struct SipState {
  std::uint64_t v0, v1, v2, v3;

  void round() {
    v0 += v1;
    v1 = std::rotl(v1, 13);
    v1 ^= v0;
    v0 = std::rotl(v0, 32);
    v2 += v3;
    v3 = std::rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = std::rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = std::rotl(v1, 17);
    v1 ^= v2;
    v2 = std::rotl(v2, 32);
  }

  void absorb(std::uint64_t word) {
    v3 ^= word;
    round();
    v0 ^= word;
  }
};

// SipHash-1-3 of exactly eight message bytes, given as one little-endian word.
std::uint64_t siphash13_8(std::uint64_t k0, std::uint64_t k1, std::uint64_t message) {
  SipState s{k0 ^ 0x736f6d6570736575ULL, k1 ^ 0x646f72616e646f6dULL, k0 ^ 0x6c7967656e657261ULL,
             k1 ^ 0x7465646279746573ULL};
  s.absorb(message);
  // The closing block: no message bytes are left over, so it holds just the length, 8, in its top
  // byte.
  s.absorb(std::uint64_t{8} << 56);
  s.v2 ^= 0xff;
  s.round();
  s.round();
  s.round();
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

}  // namespace

// Each call draws a new key, so a table has to keep one hasher throughout.
CellHasher CellHasher::random(crypto::RandomSource& random) {
  std::array<std::uint8_t, 16> key{};
  random.fill(key);
  std::uint64_t k0 = 0, k1 = 0;
  std::memcpy(&k0, key.data(), 8);
  std::memcpy(&k1, key.data() + 8, 8);
  return CellHasher(k0, k1);
}

std::size_t CellHasher::operator()(const CellRef& cell) const noexcept {
  // col then row, each as four little-endian bytes.
  return siphash13_8(k0_, k1_, std::uint64_t{cell.col} | (std::uint64_t{cell.row} << 32));
}

}  // namespace narvo_core::cell
