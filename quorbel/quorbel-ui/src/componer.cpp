// Plain pieces of the frame: the over-layer region and the walks that collect the
// post-render passes.

#include <algorithm>
#include <cmath>

#include "redraw_detalle.hpp"

namespace quorbel_ui::eventloop::redraw::detail {

// Widens the box outwards to multiples of 32 and clamps it to the frame. In an 810-wide frame, x
// from 40 to 805 becomes 32 to 810: 805 rounds up to 832, then the clamp applies. The last field
// is true only for such a narrowed region.
RegionOver region_over(std::optional<quorbel_compositor::render::capas::Caja> caja, std::uint32_t width,
                       std::uint32_t height, bool entera) {
  const RegionOver todo{0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height), false};
  if (entera || !caja) return todo;
  const float W = static_cast<float>(width), H = static_cast<float>(height);
  const float x0 = std::max(std::floor(caja->x0 / 32.0f) * 32.0f, 0.0f);
  const float y0 = std::max(std::floor(caja->y0 / 32.0f) * 32.0f, 0.0f);
  const float x1 = std::min(std::ceil(caja->x1 / 32.0f) * 32.0f, W);
  const float y1 = std::min(std::ceil(caja->y1 / 32.0f) * 32.0f, H);
  // A box outside the frame ends up empty after clamping, as 896 to 800 would, and falls back to
  // the whole frame.
  if (x1 > x0 && y1 > y0) return {x0, y0, x1 - x0, y1 - y0, true};
  return todo;
}

std::vector<std::pair<quorbel_layout::Rect, float>> backdrop_blurs(
    std::span<const quorbel_compositor::MountedNode> nodes, const quorbel_layout::ComputedLayout& layout) {
  std::vector<std::pair<quorbel_layout::Rect, float>> out;
  std::size_t i = 0;
  while (i < nodes.size()) {
    const auto& n = nodes[i];
    const auto r = n.backdrop_blur ? layout.get(n.layout_id) : std::nullopt;
    if (r) {
      out.emplace_back(*r, *n.backdrop_blur);
      // Jumps over the subtree: node 2 with subtree_end 6 continues at 6. The max keeps the walk
      // advancing whatever subtree_end holds. A blurred node without a layout rect takes the other
      // branch, so its descendants are still visited.
      i = std::max(i + 1, n.subtree_end);
    } else {
      ++i;
    }
  }
  return out;
}

std::vector<PasoGpu> efectos_gpu(std::span<const quorbel_compositor::MountedNode> nodes,
                                 const quorbel_layout::ComputedLayout& layout) {
  std::vector<PasoGpu> out;
  std::size_t i = 0;
  while (i < nodes.size()) {
    const auto& n = nodes[i];
    const auto r = n.effects.empty() ? std::nullopt : layout.get(n.layout_id);
    if (!r) {
      ++i;
      continue;
    }
    // A node's effects share its rect and keep their listed order.
    for (const quorbel_compositor::Effect& e : n.effects) {
      if (const auto* b = std::get_if<quorbel_compositor::Blur>(&e)) out.push_back({*r, *b});
      if (const auto* m = std::get_if<quorbel_compositor::ColorMatrix>(&e)) out.push_back({*r, *m});
    }
    i = std::max(i + 1, n.subtree_end);
  }
  return out;
}

}  // namespace quorbel_ui::eventloop::redraw::detail
