#pragma once
// Rows of the window a new scene changes against the last one: every draw of a scene gets
// a key (its content, and the layers it sits in) and the rows it can touch; the draws of
// one scene not matched in order by the other damage their rows.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "scene/encoding.hpp"

namespace scene::damage {

// One draw of a scene: rows [y0, y1) in device pixels, empty when y0 >= y1.
struct Item {
  std::uint64_t key = 0;
  float y0 = 0.0f;
  float y1 = 0.0f;
};

// A band of whole rows [y0, y1).
struct Band {
  std::uint32_t y0 = 0;
  std::uint32_t y1 = 0;
};

// A font's glyph box in em units, Cairo's font space (y down): x0, y0, x1, y1.
using FontBox = std::function<std::array<float, 4>(const FontData&)>;

// Anti-aliased edges and hinting reach a little past the box of a draw: every band is
// widened by this many rows.
constexpr double MARGIN_ROWS = 2.0;

// True when the item's rows, widened as the bands are, meet one of the bands.
bool touches(const Item& item, const std::vector<Band>& bands);

// The draws of an encoding, one item for each draw the walk visits (walk.hpp), in its order.
std::vector<Item> scan(const Encoding& enc, const FontBox& font_box);

// The bands of rows to redraw so that `now` drawn over the raster of `before` gives the
// raster of `now`, or nullopt when a full redraw is as cheap or the change is not bounded.
std::optional<std::vector<Band>> bands(const std::vector<Item>& before, const std::vector<Item>& now,
                                       std::uint32_t height);

}  // namespace scene::damage
