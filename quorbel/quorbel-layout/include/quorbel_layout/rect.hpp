#pragma once

namespace quorbel_layout {

// A computed layout rectangle in the window's physical pixels; x and y are
// absolute, measured from the root's origin (the window's top-left corner).
struct Rect {
  float x = 0.0f;
  float y = 0.0f;
  float w = 0.0f;
  float h = 0.0f;
  bool operator==(const Rect&) const = default;
};

}  // namespace quorbel_layout
