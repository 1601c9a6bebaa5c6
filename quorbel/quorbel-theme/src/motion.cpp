/*
 * Both curves clamp their input first, so progress outside 0..1 gives exactly 0 or 1.
 */
#include "quorbel_theme/motion.hpp"

#include <algorithm>

namespace quorbel_theme::motion {

float linear(float t) { return std::clamp(t, 0.0f, 1.0f); }

float ease_out_cubic(float t) {
  const float inv = 1.0f - std::clamp(t, 0.0f, 1.0f);
  return 1.0f - inv * inv * inv;
}

}  // namespace quorbel_theme::motion
