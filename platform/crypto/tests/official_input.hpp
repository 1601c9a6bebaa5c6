#pragma once

#include <cstdint>
#include <vector>

namespace crypto_test {

// The input pattern of the official BLAKE3 test vectors: byte i is i mod 251.
inline std::vector<std::uint8_t> official_input(std::size_t length) {
  std::vector<std::uint8_t> v(length);
  for (std::size_t i = 0; i < length; ++i) v[i] = static_cast<std::uint8_t>(i % 251);
  return v;
}

}  // namespace crypto_test
