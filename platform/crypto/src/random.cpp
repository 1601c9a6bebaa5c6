#include "crypto/random.hpp"

#include <sodium.h>

#include "crypto/blake3.hpp"
#include "sodium_init.hpp"

namespace crypto {
namespace {

class SystemRandom final : public RandomSource {
 public:
  void fill(std::span<std::uint8_t> out) override {
    if (out.empty()) return;  // an empty span may hold no pointer at all
    detail::ensure_sodium();
    randombytes_buf(out.data(), out.size());
  }
};

}  // namespace

RandomSource& system_random() {
  static SystemRandom source;
  return source;
}

SeededRandom::SeededRandom(std::uint64_t seed) : seed_(seed) {}

void SeededRandom::fill(std::span<std::uint8_t> out) {
  // The stream is BLAKE3's extendable output over the seed, read from where the
  // last call stopped, so splitting reads differently gives the same bytes.
  std::uint8_t seed_bytes[8];
  for (int i = 0; i < 8; ++i) seed_bytes[i] = static_cast<std::uint8_t>(seed_ >> (8 * i));
  Blake3Hasher::derive_key("vormo seeded random source for tests")
      .update(seed_bytes)
      .finalize_into(out, position_);
  position_ += out.size();
}

}  // namespace crypto
