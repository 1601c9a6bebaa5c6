#pragma once
// The fixed grid of the editor's content view: monospace cells in rows, at
// most MAX_ROWS of them. The view draws with these numbers and its host maps
// clicks back with them, so both live here once. Pixels are relative to the
// text area's top-left corner; the text starts TEXT_LEFT right and TEXT_TOP
// down from it.

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "text-editor/geometria.hpp"

namespace quorbel_widget_text_editor::view::content {

inline constexpr float LINE_HEIGHT = 18.2f;
inline constexpr float CELL_WIDTH = 7.8f;
inline constexpr float TEXT_LEFT = geometria::TEXT_LEFT;
inline constexpr float TEXT_TOP = geometria::TEXT_TOP;
inline constexpr std::size_t MAX_ROWS = 24;

// The first line shown for a text of `line_count` lines scrolled to `scroll_line`:
// the scroll line, kept on the last line.
inline std::size_t first_shown_line(std::size_t line_count, std::size_t scroll_line) {
  return std::min(line_count > 0 ? line_count - 1 : 0, scroll_line);
}

struct CellPos {
  std::size_t line = 0;
  std::size_t column = 0;
  bool operator==(const CellPos&) const = default;
};

// The line and the nearest character boundary under (x, y), with `first_line`
// shown on the first row. Points left of or above the text start clamp to it.
inline CellPos position_at(float x, float y, std::size_t first_line) {
  // fmax also turns NaN into 0; the cap keeps the conversion defined.
  constexpr float CAP = 1.0e9f;
  const float row = std::floor(std::fmin(std::fmax(y - TEXT_TOP, 0.0f) / LINE_HEIGHT, CAP));
  const float column = std::floor(std::fmin(std::fmax(x - TEXT_LEFT, 0.0f) / CELL_WIDTH + 0.5f, CAP));
  return {first_line + static_cast<std::size_t>(row), static_cast<std::size_t>(column)};
}

}  // namespace quorbel_widget_text_editor::view::content
