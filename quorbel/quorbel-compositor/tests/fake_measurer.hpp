/*
 * Gives text a size by arithmetic alone, with no fonts involved. Both entry points count their
 * call and share lay, which also records the width limit.
 */
#pragma once
// A typesetter stand-in: every byte is 6 px wide and a line is `size` x
// `line_height` high; lines break greedily at the width limit.

#include <algorithm>
#include <cmath>
#include <optional>

#include "quorbel_compositor/render/medicion.hpp"

namespace quorbel_compositor::testing {

class FakeMeasurer final : public render::medicion::TextMeasurer {
 public:
  int clamped_calls = 0;
  int span_calls = 0;
  // Also none after a call without a limit.
  std::optional<float> last_limit;

  render::medicion::MeasuredText clamped(const TextMeasure& t, std::optional<float> max_width) override {
    ++clamped_calls;
    return lay(t, max_width);
  }
  render::medicion::MeasuredText spans(const TextMeasure& t, std::optional<float> max_width) override {
    ++span_calls;
    return lay(t, max_width);
  }

 private:
  render::medicion::MeasuredText lay(const TextMeasure& t, std::optional<float> max_width) {
    last_limit = max_width;
    const float full = 6.0f * static_cast<float>(t.text.size());
    const float line_h = t.size * t.line_height;
    float lines = 1;
    float width = full;
    if (max_width && full > *max_width) {
      // Rounds the limit down to whole bytes, at least one: 10 bytes at limit 25 give 24 px per
      // line and ceil(60 / 24) = 3 lines.
      const float per_line = std::max(6.0f, std::floor(*max_width / 6.0f) * 6.0f);
      lines = std::ceil(full / per_line);
      width = per_line;
    }
    // Caps the height only; zero means no cap.
    if (t.max_lines && *t.max_lines > 0) lines = std::min(lines, static_cast<float>(*t.max_lines));
    return {width, full, lines * line_h};
  }
};

}  // namespace quorbel_compositor::testing
