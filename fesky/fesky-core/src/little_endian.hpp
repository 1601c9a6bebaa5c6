#pragma once
// Appending fixed-width little-endian integers and raw bytes to signed messages.

#include <cstdint>
#include <span>
#include <vector>

namespace fesky_core::detail {

inline void append(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> bytes) {
  out.insert(out.end(), bytes.begin(), bytes.end());
}

inline void append_le64(std::vector<std::uint8_t>& out, std::uint64_t value) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

}  // namespace fesky_core::detail
