// Plain pieces of the frame: the over-layer region, CPU compositing and the walks
// that collect the post-render passes.

#include <algorithm>
#include <cmath>

#include "redraw_detalle.hpp"

namespace quorbel_ui::eventloop::redraw::detail {

RegionOver region_over(std::optional<quorbel_compositor::render::capas::Caja> caja, std::uint32_t width,
                       std::uint32_t height, bool entera) {
  const RegionOver todo{0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height), false};
  if (entera || !caja) return todo;
  const float W = static_cast<float>(width), H = static_cast<float>(height);
  const float x0 = std::max(std::floor(caja->x0 / 32.0f) * 32.0f, 0.0f);
  const float y0 = std::max(std::floor(caja->y0 / 32.0f) * 32.0f, 0.0f);
  const float x1 = std::min(std::ceil(caja->x1 / 32.0f) * 32.0f, W);
  const float y1 = std::min(std::ceil(caja->y1 / 32.0f) * 32.0f, H);
  if (x1 > x0 && y1 > y0) return {x0, y0, x1 - x0, y1 - y0, true};
  return todo;
}

void componer_sobre(scene::RgbaImage& dst, const scene::RgbaImage& src, std::int64_t x, std::int64_t y) {
  const std::int64_t W = dst.width, H = dst.height;
  const std::int64_t x0 = std::max<std::int64_t>(x, 0), y0 = std::max<std::int64_t>(y, 0);
  const std::int64_t x1 = std::min<std::int64_t>(x + src.width, W),
                     y1 = std::min<std::int64_t>(y + src.height, H);
  for (std::int64_t py = y0; py < y1; ++py) {
    const std::uint8_t* s = &src.pixels[static_cast<std::size_t>(((py - y) * src.width + (x0 - x)) * 4)];
    std::uint8_t* d = &dst.pixels[static_cast<std::size_t>((py * W + x0) * 4)];
    for (std::int64_t px = x0; px < x1; ++px, s += 4, d += 4) {
      const std::uint32_t sa = s[3];
      if (sa == 0) continue;
      if (sa == 255) {
        std::copy(s, s + 4, d);
        continue;
      }
      // Source-over on straight alpha, in units of 255 × 255.
      const std::uint32_t da = d[3];
      const std::uint32_t fuente = sa * 255, fondo = da * (255 - sa);
      const std::uint32_t total = fuente + fondo;
      for (int c = 0; c < 3; ++c)
        d[c] = static_cast<std::uint8_t>((s[c] * fuente + d[c] * fondo + total / 2) / total);
      d[3] = static_cast<std::uint8_t>((total + 127) / 255);
    }
  }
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
    for (const quorbel_compositor::Effect& e : n.effects) {
      if (const auto* b = std::get_if<quorbel_compositor::Blur>(&e)) out.push_back({*r, *b});
      if (const auto* m = std::get_if<quorbel_compositor::ColorMatrix>(&e)) out.push_back({*r, *m});
    }
    i = std::max(i + 1, n.subtree_end);
  }
  return out;
}

}  // namespace quorbel_ui::eventloop::redraw::detail
