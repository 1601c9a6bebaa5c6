#pragma once
// Integers as the signed logs and account messages write them: little-endian.

#include <array>
#include <cstdint>
#include <span>

namespace fork_proof::detail {

inline std::array<std::uint8_t, 8> le64(std::uint64_t v) {
  std::array<std::uint8_t, 8> out;
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>(v >> (8 * i));
  return out;
}

inline std::uint64_t read_le64(std::span<const std::uint8_t, 8> bytes) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) v |= static_cast<std::uint64_t>(bytes[i]) << (8 * i);
  return v;
}

}  // namespace fork_proof::detail
