#pragma once
// Float to index conversions that never overflow: below 0 and NaN give 0, too
// large gives the largest value, the rest is truncated.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

namespace quorbel_widget_text_editor::detail {

inline std::size_t to_index(float v) {
  if (!(v > 0.0f)) return 0;
  // 2^64 is exactly representable; every float below it fits.
  if (v >= 18446744073709551616.0f) return std::numeric_limits<std::size_t>::max();
  return static_cast<std::size_t>(v);
}

inline std::uint8_t to_byte(float v) {
  if (!(v > 0.0f)) return 0;
  if (v >= 255.0f) return 255;
  return static_cast<std::uint8_t>(v);
}

inline std::size_t add_saturating(std::size_t a, std::size_t b) {
  return a > std::numeric_limits<std::size_t>::max() - b ? std::numeric_limits<std::size_t>::max() : a + b;
}

}  // namespace quorbel_widget_text_editor::detail
