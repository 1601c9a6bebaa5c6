#pragma once
// Tile positions of a repeated mask image along one axis.

#include <cstddef>
#include <vector>

namespace quorbel_compositor::render::pintado::detail {

inline constexpr std::size_t MAX_TILE_POSITIONS = 4096;

// Without `repeat`, the offset alone. With it, the offset moved back by whole tiles
// until it is not above 0, then every tile start below `extent`, at most
// MAX_TILE_POSITIONS of them. `tile` is above 0.5.
void tile_positions(double offset, double tile, double extent, bool repeat, std::vector<double>& out);

}  // namespace quorbel_compositor::render::pintado::detail
