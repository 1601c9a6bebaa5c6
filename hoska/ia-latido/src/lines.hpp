#pragma once
// The pieces of a heartbeat line: times, first lines, tab fields and decimals.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "env/env.hpp"

namespace ia_latido::detail {

// Microseconds since the Unix epoch; 0 when the clock reads earlier.
std::uint64_t micros_since_epoch(const env::Clock& clock);

// The text up to its first line feed, without a carriage return just before
// it; none for the empty text, which has no line at all.
std::optional<std::string_view> first_line(std::string_view text);

std::vector<std::string_view> split(std::string_view text, char separator);

// Decimal digits with an optional leading "+"; none on anything else or overflow.
std::optional<std::uint64_t> parse_u64(std::string_view text);
std::optional<std::uint32_t> parse_u32(std::string_view text);

}  // namespace ia_latido::detail
