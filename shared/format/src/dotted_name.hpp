#pragma once

#include <string_view>

namespace format::detail {

// A "." exists and the first one is neither the first nor the last byte. Only
// the first is examined: "a..b" and "a.b." pass, "ab", ".ab" and "ab." do not.
inline bool has_inner_dot(std::string_view name) {
  const auto dot = name.find('.');
  return dot != std::string_view::npos && dot != 0 && dot != name.size() - 1;
}

}  // namespace format::detail
