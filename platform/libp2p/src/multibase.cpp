/*
 * Converts bytes to and from base58btc and unpadded base32 text; no multibase prefix character is
 * added or expected. Base58 treats the input as one large number, while base32 regroups bits as
 * they pass through a small buffer. Both decoders look digits up in tables computed from the
 * alphabets at compile time, and return nullopt on a character outside them.
 */
#include "libp2p/multibase.hpp"

#include <array>

namespace libp2p::multibase {
namespace {

constexpr std::string_view BASE58 = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";
constexpr std::string_view BASE32 = "abcdefghijklmnopqrstuvwxyz234567";

constexpr std::array<std::int8_t, 128> reverse_table(std::string_view alphabet, bool fold_case) {
  std::array<std::int8_t, 128> table{};
  table.fill(-1);
  for (std::size_t i = 0; i < alphabet.size(); ++i) {
    const char c = alphabet[i];
    table[static_cast<std::size_t>(c)] = static_cast<std::int8_t>(i);
    if (fold_case && c >= 'a' && c <= 'z')
      table[static_cast<std::size_t>(c - 'a' + 'A')] = static_cast<std::int8_t>(i);
  }
  return table;
}

constexpr auto BASE58_DIGITS = reverse_table(BASE58, false);
constexpr auto BASE32_DIGITS = reverse_table(BASE32, true);

// The range test comes before the index, since bytes from 128 up have no table entry.
int digit_of(const std::array<std::int8_t, 128>& table, char c) {
  const auto u = static_cast<unsigned char>(c);
  return u < 128 ? table[u] : -1;
}

}  // namespace

// Leading zero bytes would vanish in a number, so each is written as a '1' instead. Bytes 01 00
// are 256 = 4 * 58 + 24, which gives the digits 24, 4 lowest first and the text "5R".
std::string base58btc_encode(std::span<const std::uint8_t> bytes) {
  std::size_t zeros = 0;
  while (zeros < bytes.size() && bytes[zeros] == 0) ++zeros;
  // Base-58 digits, lowest first; each input byte multiplies the number by 256.
  std::vector<std::uint8_t> digits;
  // A byte needs about 1.37 base-58 digits (log 256 / log 58), so 138 / 100 leaves enough room.
  digits.reserve(bytes.size() * 138 / 100 + 1);
  for (std::size_t i = zeros; i < bytes.size(); ++i) {
    unsigned carry = bytes[i];
    for (auto& d : digits) {
      carry += static_cast<unsigned>(d) << 8;
      d = static_cast<std::uint8_t>(carry % 58);
      carry /= 58;
    }
    while (carry > 0) {
      digits.push_back(static_cast<std::uint8_t>(carry % 58));
      carry /= 58;
    }
  }
  std::string text(zeros, '1');
  for (auto it = digits.rbegin(); it != digits.rend(); ++it) text.push_back(BASE58[*it]);
  return text;
}

std::optional<std::vector<std::uint8_t>> base58btc_decode(std::string_view text) {
  std::size_t ones = 0;
  while (ones < text.size() && text[ones] == '1') ++ones;
  std::vector<std::uint8_t> bytes;  // lowest first
  for (std::size_t i = ones; i < text.size(); ++i) {
    const int digit = digit_of(BASE58_DIGITS, text[i]);
    if (digit < 0) return std::nullopt;
    unsigned carry = static_cast<unsigned>(digit);
    for (auto& b : bytes) {
      carry += static_cast<unsigned>(b) * 58;
      b = static_cast<std::uint8_t>(carry & 0xff);
      carry >>= 8;
    }
    while (carry > 0) {
      bytes.push_back(static_cast<std::uint8_t>(carry & 0xff));
      carry >>= 8;
    }
  }
  std::vector<std::uint8_t> out(ones, 0);
  out.insert(out.end(), bytes.rbegin(), bytes.rend());
  return out;
}

// Byte ff gives 31 ('7') and leaves three bits, which are shifted up to 11100 = 28 ('4'). Bits
// already used stay in the buffer, and the mask with 31 hides them.
std::string base32_encode(std::span<const std::uint8_t> bytes) {
  std::string text;
  text.reserve((bytes.size() * 8 + 4) / 5);
  std::uint32_t buffer = 0;
  int bits = 0;
  for (std::uint8_t b : bytes) {
    buffer = (buffer << 8) | b;
    bits += 8;
    while (bits >= 5) {
      text.push_back(BASE32[(buffer >> (bits - 5)) & 31]);
      bits -= 5;
    }
  }
  if (bits > 0) text.push_back(BASE32[(buffer << (5 - bits)) & 31]);
  return text;
}

// "74" gives ff with two zero bits over; "75" is refused because one of those bits is set, so a
// byte string has one accepted spelling apart from letter case.
std::optional<std::vector<std::uint8_t>> base32_decode(std::string_view text) {
  std::vector<std::uint8_t> out;
  out.reserve(text.size() * 5 / 8);
  std::uint32_t buffer = 0;
  int bits = 0;
  for (char c : text) {
    const int digit = digit_of(BASE32_DIGITS, c);
    if (digit < 0) return std::nullopt;
    buffer = (buffer << 5) | static_cast<std::uint32_t>(digit);
    bits += 5;
    // At most 7 bits are held before 5 more arrive, so a character completes at most one byte.
    if (bits >= 8) {
      out.push_back(static_cast<std::uint8_t>(buffer >> (bits - 8)));
      bits -= 8;
    }
  }
  // Leftover bits are padding: fewer than 5 of them, all zero.
  if (bits >= 5 || (buffer & ((1u << bits) - 1)) != 0) return std::nullopt;
  return out;
}

}  // namespace libp2p::multibase
