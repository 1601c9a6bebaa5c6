#pragma once

#include <string_view>

namespace zunt_config::detail {

// `text` without leading and trailing characters of the Unicode White_Space property.
// Trimming stops at a byte that is not well-formed UTF-8.
std::string_view trim_white_space(std::string_view text);

}  // namespace zunt_config::detail
