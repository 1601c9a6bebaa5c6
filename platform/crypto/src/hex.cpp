/*
 * Writes bytes as lowercase hex and reads hex of either case, strictly: no prefix, space or
 * separator is accepted.
 */
#include "crypto/hex.hpp"

namespace crypto {
namespace {

// Gives 11 for both 'b' and 'B', and -1 for a character that is no digit.
int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string to_hex(std::span<const std::uint8_t> bytes) {
  static constexpr char DIGITS[] = "0123456789abcdef";
  std::string out(bytes.size() * 2, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // High half first: 0xAF gives 'a', then 'f'.
    out[2 * i] = DIGITS[bytes[i] >> 4];
    out[2 * i + 1] = DIGITS[bytes[i] & 0x0F];
  }
  return out;
}

std::optional<std::vector<std::uint8_t>> from_hex(std::string_view text) {
  if (text.size() % 2 != 0) return std::nullopt;
  std::vector<std::uint8_t> out(text.size() / 2);
  if (!from_hex_into(text, out)) return std::nullopt;
  return out;
}

bool from_hex_into(std::string_view text, std::span<std::uint8_t> out) {
  if (text.size() != out.size() * 2) return false;
  // The whole text is checked before the first write, so a false return leaves out untouched.
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (digit_value(text[i]) < 0) return false;
  }
  for (std::size_t i = 0; i < out.size(); ++i) {
    // "7f" becomes 7 << 4 | 15, which is 127.
    out[i] = static_cast<std::uint8_t>(digit_value(text[2 * i]) << 4 | digit_value(text[2 * i + 1]));
  }
  return true;
}

}  // namespace crypto
