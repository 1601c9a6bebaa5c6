#pragma once
// Pieces of the frame pipeline that are plain functions over data, for tests.

#include <cstdint>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "quorbel_compositor/mounted.hpp"
#include "quorbel_compositor/render/capas.hpp"
#include "quorbel_layout/layout_tree.hpp"
#include "scene/raster.hpp"

namespace quorbel_ui::eventloop::redraw::detail {

// The part of the frame the over layers are rendered for, in pixels.
struct OverRegion {
  float x = 0.0f;
  float y = 0.0f;
  float w = 0.0f;
  float h = 0.0f;
  bool snapped = false;  // snapped to the box rather than the whole frame
  bool operator==(const OverRegion&) const = default;
};

// Whether the over layers are rendered for their box or always for the whole frame.
enum class OverExtent : std::uint8_t { Box, WholeFrame };

// The box snapped outwards to a 32-pixel grid and cut to the frame; the whole frame
// without a box, for `OverExtent::WholeFrame`, or when the cut leaves nothing.
OverRegion snapped_over_region(std::optional<quorbel_compositor::render::capas::OverBox> box,
                               std::uint32_t width, std::uint32_t height, OverExtent extent);

// A blur or a colour matrix of a node's effects, with the node's rectangle.
struct GpuEffect {
  quorbel_layout::Rect rect;
  std::variant<quorbel_compositor::Blur, quorbel_compositor::ColorMatrix> effect;
};

// The outermost nodes with a backdrop blur and a rectangle, with their sigma: a
// blurred node's subtree is not blurred again.
std::vector<std::pair<quorbel_layout::Rect, float>> backdrop_blurs(
    std::span<const quorbel_compositor::MountedNode> nodes, const quorbel_layout::ComputedLayout& layout);
// The blur and colour-matrix effects of the outermost nodes that have effects and a
// rectangle, in order.
std::vector<GpuEffect> gpu_effects(std::span<const quorbel_compositor::MountedNode> nodes,
                                   const quorbel_layout::ComputedLayout& layout);
// Both over a tree, looking only at its marked nodes when it lists them.
std::vector<std::pair<quorbel_layout::Rect, float>> backdrop_blurs(
    const quorbel_compositor::Mounted& mounted, const quorbel_layout::ComputedLayout& layout);
std::vector<GpuEffect> gpu_effects(const quorbel_compositor::Mounted& mounted,
                                   const quorbel_layout::ComputedLayout& layout);

}  // namespace quorbel_ui::eventloop::redraw::detail
