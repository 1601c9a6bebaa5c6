#include "format/grafo.hpp"

#include <gtest/gtest.h>

#include <string>

#include "crypto/hex.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Key = std::array<std::uint8_t, 32>;

Key filled(std::uint8_t b) {
  Key k;
  k.fill(b);
  return k;
}

std::string hex(std::span<const std::uint8_t> bytes) {
  return crypto::to_hex(bytes);
}
std::string repeat(std::string_view two_digits, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += two_digits;
  return s;
}

// "FESKY-KEY-ROTATION" and "FESKY-KEY-REVOKE" in ASCII: signatures made over
// these messages depend on every byte, so the fixtures pin them.
constexpr std::string_view ROTATION_TAG_HEX = "4645534b592d4b45592d524f544154494f4e";
constexpr std::string_view REVOCATION_TAG_HEX = "4645534b592d4b45592d5245564f4b45";

TEST(KeyRotationMessage, GoldenBytes) {
  struct Case {
    std::uint64_t time;
    std::string_view time_hex;
  };
  const Case cases[] = {
      {0x0102030405060708, "0807060504030201"},
      {0, "0000000000000000"},
      {UINT64_MAX, "ffffffffffffffff"},
  };
  for (const auto& c : cases) {
    const auto m = format::grafo::mensaje_rotacion_clave(filled(0xaa), filled(0xbb), c.time);
    static_assert(std::tuple_size_v<decltype(m)> == 91);
    EXPECT_EQ(hex(m), std::string(ROTATION_TAG_HEX) + "01" + repeat("aa", 32) + repeat("bb", 32) +
                          std::string(c.time_hex));
    EXPECT_EQ(m[18], 0x01);
  }
}

TEST(KeyRevocationMessage, GoldenBytesWithAndWithoutTheOptionalValue) {
  struct Case {
    std::optional<std::uint64_t> value;
    std::string_view tail_hex;
    std::size_t size;
  };
  const Case cases[] = {
      {std::nullopt, "00", 59},
      {0x1122334455667788, "018877665544332211", 67},
      {0, "010000000000000000", 67},
  };
  for (const auto& c : cases) {
    const auto m = format::grafo::mensaje_revocacion_clave(filled(0xcc), 0xc8, 0x00000000656e6f64, c.value);
    ASSERT_EQ(m.size(), c.size);
    EXPECT_EQ(hex(m), std::string(REVOCATION_TAG_HEX) + "01" + repeat("cc", 32) + "c8" + "646f6e6500000000" +
                          std::string(c.tail_hex));
    EXPECT_EQ(m[58], c.value ? 0x01 : 0x00);
  }
}

}  // namespace
