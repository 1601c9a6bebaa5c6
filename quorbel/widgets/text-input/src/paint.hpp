#pragma once
// Where the field's painters draw, apart from the drawing itself.

#include <optional>
#include <utility>

#include "geometry/geometry.hpp"
#include "quorbel_layout/rect.hpp"
#include "scene/color.hpp"

namespace quorbel_widget_text_input::detail {

// Inside the inner box: its left padding, and the height of caret and selection.
inline constexpr float TEXT_INSET = 10.0f;
inline constexpr float MARK_HEIGHT = 16.0f;
inline constexpr float CARET_WIDTH = 1.5f;

struct CaretPaint {
  std::optional<geometry::Rect> selection;
  std::optional<geometry::Rect> caret;
};

// The selection and caret rectangles in the inner box `box`, from the widths of
// the prefixes before the caret and before the selection's ends, cut to the
// text's visible part.
CaretPaint caret_paint(const quorbel_layout::Rect& box, float scroll, float caret_width,
                       std::optional<std::pair<float, float>> selection_widths, bool show_caret);

// The opacity of the white at the top of the sheen over a background.
float sheen_alpha(scene::Color background);

}  // namespace quorbel_widget_text_input::detail
