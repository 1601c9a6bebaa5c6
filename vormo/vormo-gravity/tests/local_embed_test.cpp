#include "vormo_gravity/local_embed.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>

namespace {

using vormo_gravity::local_embed;

std::vector<std::uint32_t> bits(const std::vector<float>& v) {
  std::vector<std::uint32_t> out;
  for (float x : v) out.push_back(std::bit_cast<std::uint32_t>(x));
  return out;
}

TEST(LocalEmbed, ShortTexts) {
  EXPECT_EQ(local_embed("", 16), std::vector<float>(16, 0.0f));

  std::vector<float> a(16, 0.0f);
  a[0] = 1.0f;
  EXPECT_EQ(local_embed("a", 16), a);

  const auto ab = local_embed("ab", 16);
  EXPECT_NEAR(ab[0], 0.7035f, 1e-4f);
  EXPECT_NEAR(ab[1], 0.7107f, 1e-4f);
  for (std::size_t i = 2; i < 16; ++i) EXPECT_EQ(ab[i], 0.0f);

  // One accented letter is two bytes: the short-text rule, not a trigram.
  const auto e = local_embed("\u00e9", 16);  // C3 A9
  EXPECT_NEAR(e[0], 195.0f / std::hypot(195.0f, 169.0f), 1e-6f);
  EXPECT_NEAR(e[1], 169.0f / std::hypot(195.0f, 169.0f), 1e-6f);
}

TEST(LocalEmbed, OneTrigramIsOneSignedBucket) {
  // FNV-1a of "abc" is 0xe71fa2190541574b: bucket 11 of 16, odd, so -1.
  std::vector<float> expected(16, 0.0f);
  expected[11] = -1.0f;
  EXPECT_EQ(local_embed("abc", 16), expected);
}

TEST(LocalEmbed, MatchesIndependentlyComputedVectors) {
  // Computed outside this code base (Python, f32 rounding at every step).
  EXPECT_EQ(bits(local_embed("Hola, mundo", 16)),
            (std::vector<std::uint32_t>{1058693042, 0, 0, 0, 1050304434, 3197788082, 1050304434, 0, 0, 3197788082,
                                        1050304434, 3197788082, 1050304434, 0, 0, 0}));
  // Full lowercasing with the final-sigma rule: ΟΔΟΣ ΚΑΛΟΣ becomes οδος καλος.
  EXPECT_EQ(bits(local_embed("\u039f\u0394\u039f\u03a3 \u039a\u0391\u039b\u039f\u03a3", 16)),
            (std::vector<std::uint32_t>{1042544803, 0, 0, 3206805667, 0, 0, 0, 3190028451, 1050933411, 3190028451,
                                        1042544803, 3190028451, 1056306420, 3190028451, 0, 3198417059}));
}

TEST(LocalEmbed, CaseDoesNotMatter) {
  EXPECT_EQ(local_embed("ABC", 16), local_embed("abc", 16));
  EXPECT_EQ(local_embed("Cuerda de NUDOS", 16), local_embed("cuerda de nudos", 16));
  EXPECT_EQ(local_embed("\u039f\u0394\u039f\u03a3", 16), local_embed("\u03bf\u03b4\u03bf\u03c2", 16));
  EXPECT_NE(local_embed("\u039f\u0394\u039f\u03a3", 16), local_embed("\u03bf\u03b4\u03bf\u03c3", 16));
  // İ lowercases to two characters, i and a combining dot (full mapping).
  EXPECT_EQ(local_embed("\u0130", 16), local_embed("i\u0307", 16));
}

TEST(LocalEmbed, SmallDimensions) {
  EXPECT_TRUE(local_embed("texto", 0).empty());
  EXPECT_TRUE(local_embed("ab", 0).empty());
  EXPECT_EQ(local_embed("ab", 1), std::vector<float>{1.0f});
  const auto one = local_embed("una nota larga", 1);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_TRUE(one[0] == 1.0f || one[0] == -1.0f || one[0] == 0.0f);
}

TEST(LocalEmbed, UnitLengthOrZero) {
  for (const char* text : {"x", "nudo", "una idea suelta sobre cuerdas", "aaaa aaaa"}) {
    const auto v = local_embed(text, 16);
    float s = 0.0f;
    for (float x : v) s += x * x;
    EXPECT_NEAR(s, 1.0f, 1e-5f) << text;
  }
}

}  // namespace
