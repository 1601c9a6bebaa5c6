#pragma once
// Standard base64 (RFC 4648 alphabet with "+" and "/", padded).

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace crypto {

// The bytes of `text`; none when it is not canonical padded base64 (white
// space, a missing or extra "=", stray bits in the last character).
std::optional<std::vector<std::uint8_t>> from_base64(std::string_view text);

}  // namespace crypto
