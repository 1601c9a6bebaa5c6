/*
 * Encodes and decodes unsigned varints, seven bits a byte with the lowest group first and the high
 * bit meaning that more follow. decode reports malformed input as a VarintError, while a value
 * above MAX_VALUE given to append goes to detail::fail.
 */
#include "libp2p/varint.hpp"

#include "fail.hpp"

namespace libp2p::varint {

std::string_view to_string(VarintError e) {
  switch (e) {
    case VarintError::Truncated:
      return "varint incompleto";
    case VarintError::Overlong:
      return "varint no mínimo";
    case VarintError::TooLarge:
      return "varint de más de 9 bytes";
  }
  return "varint inválido";
}

std::expected<Decoded, VarintError> decode(std::span<const std::uint8_t> bytes) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i == MAX_BYTES) return std::unexpected(VarintError::TooLarge);
    const std::uint8_t b = bytes[i];
    // Bytes ac 02 give 0x2c + (2 << 7) = 44 + 256 = 300.
    value |= std::uint64_t{b & 0x7fu} << (7 * i);
    if ((b & 0x80) == 0) {
      // A final zero byte adds nothing: 81 00 would be a second spelling of 1.
      if (b == 0 && i > 0) return std::unexpected(VarintError::Overlong);
      return Decoded{value, i + 1};
    }
  }
  if (bytes.size() >= MAX_BYTES) return std::unexpected(VarintError::TooLarge);
  return std::unexpected(VarintError::Truncated);
}

void append(std::vector<std::uint8_t>& out, std::uint64_t value) {
  if (value > MAX_VALUE) detail::fail("varint value above 2^63 - 1");
  while (value >= 0x80) {
    out.push_back(static_cast<std::uint8_t>(value | 0x80));
    value >>= 7;
  }
  out.push_back(static_cast<std::uint8_t>(value));
}

std::vector<std::uint8_t> encode(std::uint64_t value) {
  std::vector<std::uint8_t> out;
  append(out, value);
  return out;
}

}  // namespace libp2p::varint
