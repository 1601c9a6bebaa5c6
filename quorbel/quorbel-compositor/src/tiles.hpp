#pragma once
// Tile positions of a repeated mask image along one axis.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quorbel_compositor::render::pintado::detail {

inline constexpr std::size_t MAX_TILE_POSITIONS = 4096;

// Whether a mask image repeats along the axis.
enum class Tiling : std::uint8_t { Once, Repeated };

// Once, the offset alone. Repeated, the offset moved back by whole tiles until it is
// not above 0, then every tile start below `extent`, at most MAX_TILE_POSITIONS of
// them. `tile` is above 0.5.
void tile_positions(double offset, double tile, double extent, Tiling tiling, std::vector<double>& out);

}  // namespace quorbel_compositor::render::pintado::detail
