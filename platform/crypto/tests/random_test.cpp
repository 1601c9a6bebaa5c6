/*
 * Draws bytes from the seeded and the system source through their common interface. The seeded one
 * has to be a pure function of its seed and the number of bytes already read; the system one is
 * only checked for not repeating itself.
 */
#include "crypto/random.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

std::vector<std::uint8_t> draw(crypto::RandomSource& r, std::size_t n) {
  std::vector<std::uint8_t> v(n);
  r.fill(v);
  return v;
}

TEST(SeededRandom, SameSeedSameStreamHoweverItIsRead) {
  crypto::SeededRandom whole(42);
  const auto expected = draw(whole, 300);

  crypto::SeededRandom pieces(42);
  std::vector<std::uint8_t> got;
  // The sizes add up to 300, with running totals 1, 64, 64, 128, 193 and 300, so reads end both on
  // and off multiples of 64 and one is empty.
  for (std::size_t n : {1, 63, 0, 64, 65, 107}) {
    const auto part = draw(pieces, n);
    got.insert(got.end(), part.begin(), part.end());
  }
  EXPECT_EQ(got, expected);

  crypto::SeededRandom other(43);
  EXPECT_NE(draw(other, 300), expected);
  EXPECT_NE(std::vector(expected.begin(), expected.begin() + 150),
            std::vector(expected.begin() + 150, expected.end()));  // the stream moves on
}

TEST(SystemRandom, DrawsDifferFromEachOther) {
  auto& r = crypto::system_random();
  const auto a = draw(r, 32);
  const auto b = draw(r, 32);
  EXPECT_NE(a, b);
  EXPECT_FALSE(std::all_of(a.begin(), a.end(), [](std::uint8_t x) { return x == 0; }));
  std::vector<std::uint8_t> none;
  r.fill(none);  // an empty request is fine
}

}  // namespace
