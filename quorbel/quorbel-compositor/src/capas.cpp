// Over layers, over painters and GPU painters.

#include "quorbel_compositor/render/capas.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "capas_detalle.hpp"
#include "env/env.hpp"
#include "quorbel_compositor/render/rango.hpp"
#include "quorbel_hal/aviso.hpp"
#include "quorbel_hal/depurar.hpp"

namespace quorbel_compositor::render::capas {
namespace {

// The node's box, widened by its shadow's reach.
Caja caja_de(const MountedNode& n, const quorbel_layout::Rect& r) {
  Caja c{r.x, r.y, r.x + r.w, r.y + r.h};
  if (n.shadow) {
    const double e = n.shadow->blur * 3.0 + n.shadow->spread;
    const double dx = n.shadow->dx, dy = n.shadow->dy;
    c = {static_cast<float>(std::min<double>(c.x0, c.x0 + dx - e)),
         static_cast<float>(std::min<double>(c.y0, c.y0 + dy - e)),
         static_cast<float>(std::max<double>(c.x1, c.x1 + dx + e)),
         static_cast<float>(std::max<double>(c.y1, c.y1 + dy + e))};
  }
  return c;
}

void unir(std::optional<Caja>& total, const Caja& c) {
  if (!total) {
    total = c;
    return;
  }
  total = Caja{std::min(total->x0, c.x0), std::min(total->y0, c.y0), std::max(total->x1, c.x1),
               std::max(total->y1, c.y1)};
}


}  // namespace

std::optional<Caja> over_bbox(std::span<const MountedNode> nodes,
                              const quorbel_layout::ComputedLayout& layout) {
  std::optional<Caja> total;
  const std::size_t n = nodes.size();
  std::size_t i = 0;
  while (i < n) {
    const MountedNode& nodo = nodes[i];
    if (nodo.over_layer) {
      const std::size_t fin = std::min(nodo.subtree_end, n);
      for (std::size_t j = i; j < fin; ++j) {
        if (const auto r = layout.get(nodes[j].layout_id)) unir(total, caja_de(nodes[j], *r));
      }
      i = std::max(i + 1, nodo.subtree_end);
      continue;
    }
    if (nodo.paint_over) {
      if (const auto r = layout.get(nodo.layout_id)) unir(total, caja_de(nodo, *r));
    }
    ++i;
  }
  if (total) {
    total = Caja{total->x0 - MARGEN_OVER, total->y0 - MARGEN_OVER, total->x1 + MARGEN_OVER,
                 total->y1 + MARGEN_OVER};
  }
  return total;
}

namespace detail {

bool paint_over_layers_at(bool depurar, scene::Scene& scene, std::span<const MountedNode> nodes,
                          const quorbel_layout::ComputedLayout& layout, quorbel_text::Typesetter& typesetter,
                          std::optional<std::size_t> hovered, std::optional<std::size_t> drop_target,
                          float offset_x, float offset_y) {
  const geometry::Affine base =
      geometry::Affine::translate(-static_cast<double>(offset_x), -static_cast<double>(offset_y));
  std::size_t capas = 0;
  std::size_t i = 0;
  while (i < nodes.size()) {
    const MountedNode& n = nodes[i];
    if (!n.over_layer) {
      ++i;
      continue;
    }
    const std::size_t fin = std::min(std::max(n.subtree_end, i + 1), nodes.size());
    if (depurar) {
      quorbel_hal::aviso::escribir(fmt::format("[over] capa #{} idx={} subtree_end={} rect={}", capas, i,
                                               n.subtree_end, rect_depurado(layout.get(n.layout_id))));
    }
    rango::paint_range(scene, nodes, layout, typesetter, hovered, drop_target, i, fin, base);
    ++capas;
    i = fin;
  }
  if (depurar) {
    quorbel_hal::aviso::escribir(
        fmt::format("[over] total capas over pintadas: {} (nodos={})", capas, nodes.size()));
  }
  return capas > 0;
}

}  // namespace detail

bool paint_over_layers_at(scene::Scene& scene, std::span<const MountedNode> nodes,
                          const quorbel_layout::ComputedLayout& layout, quorbel_text::Typesetter& typesetter,
                          std::optional<std::size_t> hovered, std::optional<std::size_t> drop_target,
                          float offset_x, float offset_y) {
  return detail::paint_over_layers_at(debug_over_enabled(), scene, nodes, layout, typesetter, hovered,
                                      drop_target, offset_x, offset_y);
}

bool paint_over_at(scene::Scene& scene, std::span<const MountedNode> nodes,
                   const quorbel_layout::ComputedLayout& layout, quorbel_text::Typesetter& typesetter,
                   float offset_x, float offset_y) {
  bool alguno = false;
  for (const MountedNode& n : nodes) {
    if (!n.paint_over) continue;
    const auto r = layout.get(n.layout_id);
    if (!r) continue;
    n.paint_over(scene, typesetter, quorbel_layout::Rect{r->x - offset_x, r->y - offset_y, r->w, r->h});
    alguno = true;
  }
  return alguno;
}

bool paint_gpu(std::span<const MountedNode> nodes, const quorbel_layout::ComputedLayout& layout,
               const quorbel_hal::GpuPaintTarget& target, std::uint32_t width, std::uint32_t height) {
  bool alguno = false;
  for (const MountedNode& n : nodes) {
    if (!n.gpu_painter) continue;
    const auto r = layout.get(n.layout_id);
    if (!r) continue;
    n.gpu_painter(target, *r, width, height);
    alguno = true;
  }
  return alguno;
}

bool has_over_painter(std::span<const MountedNode> nodes) {
  return std::any_of(nodes.begin(), nodes.end(),
                     [](const MountedNode& n) { return n.over_layer || static_cast<bool>(n.paint_over); });
}

bool has_gpu_painter(std::span<const MountedNode> nodes) {
  return std::any_of(nodes.begin(), nodes.end(),
                     [](const MountedNode& n) { return static_cast<bool>(n.gpu_painter); });
}

bool debug_over_enabled() {
  static const bool on = env::get("QUORBEL_DEBUG_OVER").has_value();
  return on;
}

std::string rect_depurado(const std::optional<quorbel_layout::Rect>& r) {
  return quorbel_hal::depurar::opcional(r, [](const quorbel_layout::Rect& v) {
    return quorbel_hal::depurar::Registro("Rect")
        .valor("x", v.x)
        .valor("y", v.y)
        .valor("w", v.w)
        .valor("h", v.h)
        .fin();
  });
}

}  // namespace quorbel_compositor::render::capas
