#pragma once
// A view node placed absolutely in its parent, for the frame tests.

#include <optional>

#include "quorbel_compositor/view_node.hpp"

namespace quorbel_prueba {

// A box at (x, y) of w × h, filled with `c` when given.
inline quorbel_compositor::ViewNode caja_absoluta(float x, float y, float w, float h,
                                                  std::optional<scene::Color> c = std::nullopt) {
  quorbel_compositor::ViewNode n;
  n.style_mut().position = layout::Position::Absolute;
  n.style_mut().inset.left = layout::LengthPercentageAuto::length(x);
  n.style_mut().inset.top = layout::LengthPercentageAuto::length(y);
  n.style_mut().size = {layout::Dimension::length(w), layout::Dimension::length(h)};
  n.background = c;
  return n;
}

}  // namespace quorbel_prueba
