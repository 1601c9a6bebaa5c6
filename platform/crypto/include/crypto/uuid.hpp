#pragma once
// 128-bit UUIDs: random version 4 ones, and their text forms. Written as the
// hyphenated form "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx"; read in that form and
// the other standard ones: 32 bare digits, the hyphenated form in braces, and
// the hyphenated form after "urn:uuid:".

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace crypto {

class RandomSource;

struct Uuid {
  // The compact encoding writes this as 0x10 and then the 16 bytes.
  static constexpr bool compact_uuid = true;

  // All zero: the nil UUID.
  std::array<std::uint8_t, 16> bytes{};

  // 122 random bits with the version (4) and variant (RFC 4122) bits set.
  static Uuid new_v4(RandomSource& random);

  bool is_nil() const;
  // Lowercase hyphenated form, 36 characters.
  std::string to_string() const;
  // Any of the standard text forms (hex digits in either case, the prefix in
  // lower case); nullopt for anything else, surrounding space included.
  static std::optional<Uuid> parse(std::string_view text);

  // Orders by the 16 bytes as unsigned values.
  friend auto operator<=>(const Uuid&, const Uuid&) = default;
};

// For hash maps and sets keyed by UUID.
struct UuidHash {
  std::size_t operator()(const Uuid& u) const noexcept {
    return std::hash<std::string_view>{}(
        std::string_view(reinterpret_cast<const char*>(u.bytes.data()), u.bytes.size()));
  }
};

}  // namespace crypto
