#pragma once
// A 32-byte digest: content hashes and identity ids (BLAKE3), SHA-256 digests.

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

namespace crypto {

struct Hash {
  static constexpr std::size_t SIZE = 32;

  std::array<std::uint8_t, SIZE> bytes{};

  // 64 lowercase hex digits.
  std::string to_hex() const;
  // Exactly 64 hex digits (either case); nullopt otherwise.
  static std::optional<Hash> from_hex(std::string_view text);

  friend auto operator<=>(const Hash&, const Hash&) = default;

  // Shape for the compact encoding: the 32 bytes raw, no length.
  auto compact_fields() { return std::tie(bytes); }
  auto compact_fields() const { return std::tie(bytes); }
};

}  // namespace crypto
