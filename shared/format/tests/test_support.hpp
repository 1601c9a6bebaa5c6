#pragma once
// Fixture helpers for the record tests: hex in and out, filled arrays, and the
// digest b3sum gives for some bytes.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "crypto/hash.hpp"
#include "crypto/hex.hpp"
#include "outside_tool/outside_tool.hpp"

namespace format_test {

using Bytes = std::vector<std::uint8_t>;

inline std::string hex(std::span<const std::uint8_t> bytes) {
  return crypto::to_hex(bytes);
}

// Hex digits with spaces between groups, as fixtures are written.
inline Bytes unhex(std::string_view spaced) {
  std::string digits;
  for (char c : spaced) {
    if (c != ' ') digits += c;
  }
  auto bytes = crypto::from_hex(digits);
  EXPECT_TRUE(bytes.has_value()) << "bad fixture: " << spaced;
  return bytes.value_or(Bytes{});
}

inline std::string repeat(std::string_view two_digits, std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += two_digits;
  return s;
}

template <std::size_t N = 32>
std::array<std::uint8_t, N> filled(std::uint8_t b) {
  std::array<std::uint8_t, N> a;
  a.fill(b);
  return a;
}

inline crypto::Hash hash_of(std::uint8_t b) {
  return crypto::Hash{filled(b)};
}

inline Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

using outside_tool::b3sum;

}  // namespace format_test
