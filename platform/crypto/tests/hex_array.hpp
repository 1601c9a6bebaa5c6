#pragma once
// Test support: fixed-size byte arrays from hex fixtures.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string_view>

#include "crypto/hex.hpp"

namespace crypto_test {

template <std::size_t N>
std::array<std::uint8_t, N> hex_array(std::string_view hex) {
  std::array<std::uint8_t, N> out{};
  EXPECT_TRUE(crypto::from_hex_into(hex, out)) << hex;
  return out;
}

}  // namespace crypto_test
