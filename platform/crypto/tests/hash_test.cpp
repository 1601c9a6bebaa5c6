/*
 * Pins down the text form of a hash and the hex reader beneath it: what is written is lowercase,
 * what is read may be either case, and malformed text yields an empty result.
 */
#include "crypto/hash.hpp"

#include <gtest/gtest.h>

#include "crypto/hex.hpp"

namespace {

TEST(Hash, HexRoundTripIsLowercase) {
  crypto::Hash h;
  // The cast wraps modulo 256: 200, 237 and 274 - 256 = 18 give the c8, ed, 12 that open the
  // expected text.
  for (std::size_t i = 0; i < h.bytes.size(); ++i) h.bytes[i] = static_cast<std::uint8_t>(i * 37 + 200);
  const std::string hex = h.to_hex();
  EXPECT_EQ(hex, "c8ed12375c81a6cbf0153a5f84a9cef3183d6287acd1f61b40658aafd4f91e43");
  EXPECT_EQ(crypto::Hash::from_hex(hex), h);
}

TEST(Hash, FromHexRefusesAnythingButSixtyFourDigits) {
  const std::string good(64, 'a');
  struct Case {
    std::string text;
    bool ok;
  };
  // Several bad entries are still 64 characters long, such as "0x" with 62 digits, so they fail on
  // their characters and not on the length.
  const Case cases[] = {
      {good, true},
      {std::string(64, 'F'), true},  // either case reads
      {good.substr(1), false},
      {good + "a", false},
      {"", false},
      {good.substr(1) + "g", false},
      {good.substr(1) + " ", false},
      {"0x" + good.substr(2), false},
      {good.substr(2) + "-1", false},
  };
  for (const auto& c : cases) EXPECT_EQ(crypto::Hash::from_hex(c.text).has_value(), c.ok) << c.text;
}

TEST(Hex, OddLengthAndBadDigitsAreRefused) {
  EXPECT_EQ(crypto::from_hex("00ff7A"), (std::vector<std::uint8_t>{0x00, 0xff, 0x7a}));
  EXPECT_EQ(crypto::from_hex(""), std::vector<std::uint8_t>{});
  EXPECT_EQ(crypto::from_hex("abc"), std::nullopt);
  EXPECT_EQ(crypto::from_hex("zz"), std::nullopt);

  std::array<std::uint8_t, 2> out{9, 9};
  // The first pair, 12, is valid, yet out must keep its nines: no byte may be written before the
  // whole text has been checked.
  EXPECT_FALSE(crypto::from_hex_into("12x4", out));
  EXPECT_FALSE(crypto::from_hex_into("123456", out));
  EXPECT_EQ(out, (std::array<std::uint8_t, 2>{9, 9}));  // untouched on failure
}

}  // namespace
