#pragma once
// Hexadecimal text for byte strings: written in lower case, read in either case.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace crypto {

std::string to_hex(std::span<const std::uint8_t> bytes);

// Two digits per byte; nullopt on an odd length or a non-hex character.
std::optional<std::vector<std::uint8_t>> from_hex(std::string_view text);

// Exactly out.size() bytes' worth of digits into `out`; false (out untouched) otherwise.
bool from_hex_into(std::string_view text, std::span<std::uint8_t> out);

}  // namespace crypto
