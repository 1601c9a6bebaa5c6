#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace crypto {

// A text's bytes as they are (UTF-8 for passphrases), without copying.
inline std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace crypto
