// Plain pieces of the frame: the over-layer region and the walks that collect the
// post-render passes.

#include "redraw_detail.hpp"

#include <algorithm>
#include <cmath>

namespace quorbel_ui::eventloop::redraw::detail {

// Rounds the box outward to multiples of 32, then clamps it to the frame: in a frame 100 wide, x
// from 40 to 70 becomes 32 to 96, while a right edge at 97 rounds to 128 and is cut to 100. The
// last field of the result is true only for such a snapped box, and false for the whole frame.
OverRegion snapped_over_region(std::optional<quorbel_compositor::render::capas::OverBox> box,
                               std::uint32_t width, std::uint32_t height, OverExtent extent) {
  const OverRegion whole{0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height), false};
  if (extent == OverExtent::WholeFrame || !box) return whole;
  const float W = static_cast<float>(width), H = static_cast<float>(height);
  const float x0 = std::max(std::floor(box->x0 / 32.0f) * 32.0f, 0.0f);
  const float y0 = std::max(std::floor(box->y0 / 32.0f) * 32.0f, 0.0f);
  const float x1 = std::min(std::ceil(box->x1 / 32.0f) * 32.0f, W);
  const float y1 = std::min(std::ceil(box->y1 / 32.0f) * 32.0f, H);
  // A box left of or above the frame ends up inverted by the clamps: x from -80 to -40 gives x0 =
  // 0 and x1 = -32. The whole frame is returned then, so no negative size gets out.
  if (x1 > x0 && y1 > y0) return {x0, y0, x1 - x0, y1 - y0, true};
  return whole;
}

namespace {

using Listed = const std::vector<std::size_t>*;

// Visits the listed indices (every index without a list); a node with a backdrop
// blur and a rectangle counts, and its subtree is passed over.
std::vector<std::pair<quorbel_layout::Rect, float>> blurs_listed(
    std::span<const quorbel_compositor::MountedNode> nodes, const quorbel_layout::ComputedLayout& layout,
    Listed listed) {
  std::vector<std::pair<quorbel_layout::Rect, float>> out;
  // Lowest index that may still count. One number is enough as long as indices arrive in ascending
  // order and a subtree fills the range up to its subtree_end.
  std::size_t skip_to = 0;
  quorbel_compositor::for_each_listed(nodes.size(), listed, [&](std::size_t i) {
    const auto& n = nodes[i];
    const std::optional<float>& blur = n.rare_fields().backdrop_blur;
    if (i < skip_to || !blur) return;
    // A blurred node without a rectangle leaves skip_to alone, so its descendants can still count.
    if (const auto r = layout.get(n.layout_id)) {
      out.emplace_back(*r, *blur);
      // With i = 4 and subtree_end = 9, nodes 5 to 8 are passed over and 9 is the next candidate.
      skip_to = std::max(i + 1, n.subtree_end);
    }
  });
  return out;
}

// Same walk as blurs_listed, but one node can add several entries, which share its rectangle and
// keep the order of its effects list.
std::vector<GpuEffect> effects_listed(std::span<const quorbel_compositor::MountedNode> nodes,
                                      const quorbel_layout::ComputedLayout& layout, Listed listed) {
  std::vector<GpuEffect> out;
  std::size_t skip_to = 0;
  quorbel_compositor::for_each_listed(nodes.size(), listed, [&](std::size_t i) {
    const auto& n = nodes[i];
    const std::vector<quorbel_compositor::Effect>& effects = n.rare_fields().effects;
    if (i < skip_to || effects.empty()) return;
    const auto r = layout.get(n.layout_id);
    if (!r) return;
    for (const quorbel_compositor::Effect& e : effects) {
      if (const auto* b = std::get_if<quorbel_compositor::Blur>(&e)) out.push_back({*r, *b});
      if (const auto* m = std::get_if<quorbel_compositor::ColorMatrix>(&e)) out.push_back({*r, *m});
    }
    // The skip depends on a non-empty list and a rectangle, not on whether the loop pushed an
    // entry.
    skip_to = std::max(i + 1, n.subtree_end);
  });
  return out;
}

}  // namespace

std::vector<std::pair<quorbel_layout::Rect, float>> backdrop_blurs(
    std::span<const quorbel_compositor::MountedNode> nodes, const quorbel_layout::ComputedLayout& layout) {
  return blurs_listed(nodes, layout, nullptr);
}
std::vector<std::pair<quorbel_layout::Rect, float>> backdrop_blurs(
    const quorbel_compositor::Mounted& mounted, const quorbel_layout::ComputedLayout& layout) {
  // The marked indices point into mounted.nodes, so list and nodes must come from the same
  // Mounted.
  return blurs_listed(mounted.nodes, layout, quorbel_compositor::marked_of(mounted));
}

std::vector<GpuEffect> gpu_effects(std::span<const quorbel_compositor::MountedNode> nodes,
                                   const quorbel_layout::ComputedLayout& layout) {
  // A null list makes the walk visit every node.
  return effects_listed(nodes, layout, nullptr);
}
std::vector<GpuEffect> gpu_effects(const quorbel_compositor::Mounted& mounted,
                                   const quorbel_layout::ComputedLayout& layout) {
  return effects_listed(mounted.nodes, layout, quorbel_compositor::marked_of(mounted));
}

}  // namespace quorbel_ui::eventloop::redraw::detail
