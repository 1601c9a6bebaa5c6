#pragma once
// Reads the inline CSS of the browser fixtures into the engine's style record.
// Covers the properties the fixtures use; an unknown property or value fails
// loudly so a fixture never silently tests less than it says.

#include <string>
#include <string_view>

#include "layout/style.hpp"

namespace layout::testing {

// Throws std::runtime_error naming the declaration it cannot read.
Style parse_style(std::string_view css);

}  // namespace layout::testing
