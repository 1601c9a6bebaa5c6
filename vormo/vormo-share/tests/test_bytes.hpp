#pragma once
// Test support: byte fixtures written as hex.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "crypto/hex.hpp"

namespace vormo_share_testing {

// Hex digits, spaces allowed between fields.
inline std::vector<std::uint8_t> hex(std::string_view text) {
  std::string digits(text);
  std::erase(digits, ' ');
  const auto bytes = crypto::from_hex(digits);
  EXPECT_TRUE(bytes.has_value()) << text;
  return bytes.value_or(std::vector<std::uint8_t>{});
}

}  // namespace vormo_share_testing
