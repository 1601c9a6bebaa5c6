#pragma once
// Unsigned varints as multiformats write them: 7 bits a byte, lowest group
// first, minimally encoded, at most 9 bytes (63 bits).

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string_view>
#include <vector>

namespace libp2p::varint {

inline constexpr std::size_t MAX_BYTES = 9;
inline constexpr std::uint64_t MAX_VALUE = (std::uint64_t{1} << 63) - 1;

enum class VarintError {
  Truncated,  // the input ends inside the varint: more bytes may complete it
  Overlong,   // a non-minimal encoding (a trailing zero group)
  TooLarge,   // more than 9 bytes
};
std::string_view to_string(VarintError e);

struct Decoded {
  std::uint64_t value = 0;
  std::size_t size = 0;  // bytes taken from the input
};

// Reads one varint from the start of `bytes`.
std::expected<Decoded, VarintError> decode(std::span<const std::uint8_t> bytes);

// Appends `value` (at most MAX_VALUE; larger values stop the program).
void append(std::vector<std::uint8_t>& out, std::uint64_t value);
std::vector<std::uint8_t> encode(std::uint64_t value);

}  // namespace libp2p::varint
