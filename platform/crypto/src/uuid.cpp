/*
 * Generates, prints and parses UUIDs held as 16 bytes. Parsing strips an optional wrapper, then
 * takes 32 plain digits or the hyphenated form; printing gives the lowercase hyphenated form.
 */
#include "crypto/uuid.hpp"

#include <algorithm>

#include "crypto/hex.hpp"
#include "crypto/random.hpp"

namespace crypto {
namespace {

// Where the hyphens stand in the 36-character form.
constexpr std::size_t HYPHENS[] = {8, 13, 18, 23};
// 32 digits and 4 hyphens.
constexpr std::size_t TEXT_LENGTH = 36;
constexpr std::string_view URN_PREFIX = "urn:uuid:";

}  // namespace

Uuid Uuid::new_v4(RandomSource& random) {
  Uuid u;
  random.fill(u.bytes);
  // Replaces the high four bits: 0xAB becomes 0x4B.
  u.bytes[6] = static_cast<std::uint8_t>((u.bytes[6] & 0x0F) | 0x40);  // version 4
  // Replaces the top two bits: 0xFF becomes 0xBF.
  u.bytes[8] = static_cast<std::uint8_t>((u.bytes[8] & 0x3F) | 0x80);  // variant 10xx
  return u;
}

bool Uuid::is_nil() const {
  return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
}

std::string Uuid::to_string() const {
  const std::string hex = to_hex(bytes);
  std::string out;
  out.reserve(TEXT_LENGTH);
  std::size_t from = 0;
  // The group lengths add up to the 32 digits of hex.
  for (std::size_t group : {8, 4, 4, 4, 12}) {
    if (!out.empty()) out.push_back('-');
    out.append(hex, from, group);
    from += group;
  }
  return out;
}

std::optional<Uuid> Uuid::parse(std::string_view text) {
  // Both wrappers count only around the 36-character form; braces around 32 plain digits fail the
  // length check below. The URN prefix must be lowercase.
  if (text.size() == TEXT_LENGTH + 2 && text.front() == '{' && text.back() == '}') {
    text = text.substr(1, TEXT_LENGTH);
  } else if (text.size() == URN_PREFIX.size() + TEXT_LENGTH && text.starts_with(URN_PREFIX)) {
    text.remove_prefix(URN_PREFIX.size());
  }
  Uuid u;
  if (text.size() == 2 * u.bytes.size()) {
    if (!from_hex_into(text, u.bytes)) return std::nullopt;
    return u;
  }
  if (text.size() != TEXT_LENGTH) return std::nullopt;
  std::string digits;
  digits.reserve(32);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool hyphen_here = std::find(std::begin(HYPHENS), std::end(HYPHENS), i) != std::end(HYPHENS);
    if (hyphen_here) {
      if (text[i] != '-') return std::nullopt;
    } else {
      digits.push_back(text[i]);
    }
  }
  // A hyphen out of place was copied into digits, so it is rejected here as a non-digit.
  if (!from_hex_into(digits, u.bytes)) return std::nullopt;
  return u;
}

}  // namespace crypto
