#pragma once
// Where random bytes come from. Code that draws randomness takes a
// RandomSource&, so tests can pass a seeded one and get the same bytes each run.

#include <cstdint>
#include <span>

namespace crypto {

class RandomSource {
 public:
  virtual ~RandomSource() = default;
  virtual void fill(std::span<std::uint8_t> out) = 0;
};

// The operating system's cryptographic random source. Safe from any thread.
RandomSource& system_random();

// A reproducible stream for tests: the same seed gives the same bytes, however
// the reads are split. Not for secrets.
class SeededRandom final : public RandomSource {
 public:
  explicit SeededRandom(std::uint64_t seed);
  void fill(std::span<std::uint8_t> out) override;

 private:
  std::uint64_t seed_;
  std::uint64_t position_ = 0;
};

}  // namespace crypto
