#pragma once
// The two text encodings peer ids use: base58btc (the bare form) and base32
// (RFC 4648, lower case, no padding; the CID form).

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace libp2p::multibase {

std::string base58btc_encode(std::span<const std::uint8_t> bytes);
// nullopt on a character outside the alphabet.
std::optional<std::vector<std::uint8_t>> base58btc_decode(std::string_view text);

std::string base32_encode(std::span<const std::uint8_t> bytes);
// Either case; nullopt on a character outside the alphabet, padding, or
// leftover bits that are not zero.
std::optional<std::vector<std::uint8_t>> base32_decode(std::string_view text);

}  // namespace libp2p::multibase
