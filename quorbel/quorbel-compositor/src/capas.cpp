// Over layers, over painters and GPU painters.

#include "quorbel_compositor/render/capas.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "capas_detail.hpp"
#include "env/env.hpp"
#include "quorbel_compositor/render/rango.hpp"
#include "quorbel_hal/aviso.hpp"
#include "quorbel_hal/depurar.hpp"

namespace quorbel_compositor::render::capas {
namespace {

// The node's box, widened by its shadow's reach.
OverBox box_of(const MountedNode& n, const quorbel_layout::Rect& r) {
  OverBox c{r.x, r.y, r.x + r.w, r.y + r.h};
  if (const std::optional<Shadow>& s = n.rare_fields().shadow) {
    // With blur 4, spread 2 and dx 5 the reach is 14: a box from 10 to 50 gets the edges min(10,
    // 10 + 5 - 14) = 1 and max(50, 50 + 5 + 14) = 69. Taking min and max with the box keeps the
    // node itself inside when the shadow falls to one side or a negative spread shrinks it.
    const double e = s->blur * 3.0 + s->spread;
    const double dx = s->dx, dy = s->dy;
    c = {static_cast<float>(std::min<double>(c.x0, c.x0 + dx - e)),
         static_cast<float>(std::min<double>(c.y0, c.y0 + dy - e)),
         static_cast<float>(std::max<double>(c.x1, c.x1 + dx + e)),
         static_cast<float>(std::max<double>(c.y1, c.y1 + dy + e))};
  }
  return c;
}

void widen_to(std::optional<OverBox>& total, const OverBox& c) {
  // The first box is taken as it is. Starting from a zero box instead would stretch the result to
  // the origin.
  if (!total) {
    total = c;
    return;
  }
  total = OverBox{std::min(total->x0, c.x0), std::min(total->y0, c.y0), std::max(total->x1, c.x1),
                  std::max(total->y1, c.y1)};
}

// The indices of a list of `count` nodes that `listed` names, or every one without it.
struct Indices {
  std::size_t count;
  const std::vector<std::size_t>* listed = nullptr;
  template <class F>
  void operator()(F&& f) const {
    for_each_listed(count, listed, f);
  }
};
Indices every_index(std::span<const MountedNode> nodes) { return {nodes.size()}; }
Indices marked_indices(const Mounted& mounted) { return {mounted.nodes.size(), marked_of(mounted)}; }

// The passes below visit only the indices `visit` hands them, in order: every node,
// or the marked ones, which are all the nodes called of them acts on.
std::optional<OverBox> over_box_of(std::span<const MountedNode> nodes,
                                   const quorbel_layout::ComputedLayout& layout, Indices visit) {
  std::optional<OverBox> total;
  const std::size_t n = nodes.size();
  std::size_t skip_to = 0;  // inside an over layer already counted
  visit([&](std::size_t i) {
    if (i < skip_to) return;
    const MountedNode& node = nodes[i];
    if (node.over_layer) {
      const std::size_t end_at = std::min(node.subtree_end, n);
      // Goes through the subtree directly and not through `visit`, since paint_range draws the
      // descendants too and these need not be in the marked list.
      for (std::size_t j = i; j < end_at; ++j) {
        if (const auto r = layout.get(nodes[j].layout_id)) widen_to(total, box_of(nodes[j], *r));
      }
      // Over layers nested in this one are already counted and are passed over. At least one index
      // is skipped even if subtree_end does not lie past i.
      skip_to = std::max(i + 1, node.subtree_end);
      return;
    }
    // An over painter counts with its node's box and shadow alone; its children add nothing unless
    // they qualify themselves.
    if (node.rare_fields().paint_over) {
      if (const auto r = layout.get(node.layout_id)) widen_to(total, box_of(node, *r));
    }
  });
  // The margin is added once around the union, not to each box. With nothing to draw the result
  // stays empty, so callers can tell that from a small area.
  if (total) {
    total = OverBox{total->x0 - OVER_MARGIN, total->y0 - OVER_MARGIN, total->x1 + OVER_MARGIN,
                    total->y1 + OVER_MARGIN};
  }
  return total;
}

bool paint_over_layers_of(detail::OverDiagnostics diagnostics, scene::Scene& scene,
                          std::span<const MountedNode> nodes, const quorbel_layout::ComputedLayout& layout,
                          quorbel_text::Typesetter& typesetter, std::optional<std::size_t> hovered,
                          std::optional<std::size_t> drop_target, float offset_x, float offset_y,
                          Indices visit) {
  // Shifts layout coordinates into those of a scene that begins at the offset: a node at x 300
  // with offset 250 lands at 50.
  const geometry::Affine base =
      geometry::Affine::translate(-static_cast<double>(offset_x), -static_cast<double>(offset_y));
  std::size_t layers = 0;
  std::size_t skip_to = 0;
  visit([&](std::size_t i) {
    const MountedNode& n = nodes[i];
    // An over layer inside another is painted as part of the outer range. With an outer one from 5
    // to 9, one at 7 is skipped, or it would be drawn twice.
    if (i < skip_to || !n.over_layer) return;
    // The range holds at least the node itself and never runs past the list, whatever subtree_end
    // says.
    const std::size_t end_at = std::min(std::max(n.subtree_end, i + 1), nodes.size());
    if (diagnostics == detail::OverDiagnostics::Written) {
      quorbel_hal::aviso::escribir(fmt::format("[over] capa #{} idx={} subtree_end={} rect={}", layers, i,
                                               n.subtree_end, debug_rect(layout.get(n.layout_id))));
    }
    rango::paint_range(scene, nodes, layout, typesetter, hovered, drop_target, i, end_at, base);
    ++layers;
    skip_to = end_at;
  });
  if (diagnostics == detail::OverDiagnostics::Written) {
    quorbel_hal::aviso::escribir(
        fmt::format("[over] total capas over pintadas: {} (nodos={})", layers, nodes.size()));
  }
  // Tells whether at least one layer was handed to paint_range, not whether it left anything
  // visible.
  return layers > 0;
}

bool paint_over_of(scene::Scene& scene, std::span<const MountedNode> nodes,
                   const quorbel_layout::ComputedLayout& layout, quorbel_text::Typesetter& typesetter,
                   float offset_x, float offset_y, Indices visit) {
  bool called = false;
  visit([&](std::size_t i) {
    const MountedNode& n = nodes[i];
    const Painter& painter = n.rare_fields().paint_over;
    if (!painter) return;
    // A painter is called only when its node has a layout box, and one that is skipped does not
    // count in the result.
    const auto r = layout.get(n.layout_id);
    if (!r) return;
    // The painter receives a box and no transform, so the offset is subtracted here. It must draw
    // relative to the box it is given, not to the node's layout position.
    painter(scene, typesetter, quorbel_layout::Rect{r->x - offset_x, r->y - offset_y, r->w, r->h});
    called = true;
  });
  return called;
}

bool paint_gpu_of(std::span<const MountedNode> nodes, const quorbel_layout::ComputedLayout& layout,
                  const quorbel_hal::GpuPaintTarget& target, std::uint32_t width, std::uint32_t height,
                  Indices visit) {
  bool called = false;
  visit([&](std::size_t i) {
    const MountedNode& n = nodes[i];
    const GpuPainter& painter = n.rare_fields().gpu_painter;
    if (!painter) return;
    const auto r = layout.get(n.layout_id);
    if (!r) return;
    // Unlike the over painters, a GPU painter gets the layout box unshifted, together with the
    // width and height passed by the caller.
    painter(target, *r, width, height);
    called = true;
  });
  return called;
}

// `visit` cannot be stopped from inside, so the remaining indices are still walked after a match,
// but `pred` is no longer called.
template <class Pred>
bool any_of_nodes(std::span<const MountedNode> nodes, Indices visit, Pred pred) {
  bool found = false;
  visit([&](std::size_t i) { found = found || pred(nodes[i]); });
  return found;
}

// Has to agree with what over_box_of and the two over passes act on. A new kind of over content
// must be added in both places, or a frame could be judged free of it and not painted.
bool over_painted(const MountedNode& n) {
  return n.over_layer || static_cast<bool>(n.rare_fields().paint_over);
}
bool gpu_painted(const MountedNode& n) {
  return static_cast<bool>(n.rare_fields().gpu_painter);
}

// Turns the switch into a value that is passed down, so the painting code never reads the
// environment itself.
detail::OverDiagnostics over_diagnostics() {
  return debug_over_enabled() ? detail::OverDiagnostics::Written : detail::OverDiagnostics::Quiet;
}

}  // namespace

std::optional<OverBox> over_bbox(std::span<const MountedNode> nodes,
                                 const quorbel_layout::ComputedLayout& layout) {
  return over_box_of(nodes, layout, every_index(nodes));
}
std::optional<OverBox> over_bbox(const Mounted& mounted, const quorbel_layout::ComputedLayout& layout) {
  return over_box_of(mounted.nodes, layout, marked_indices(mounted));
}

namespace detail {

// Takes the diagnostics from the caller instead of the environment variable, so the output can be
// turned on or off for a single call.
bool paint_over_layers_at(OverDiagnostics diagnostics, scene::Scene& scene,
                          std::span<const MountedNode> nodes, const quorbel_layout::ComputedLayout& layout,
                          quorbel_text::Typesetter& typesetter, std::optional<std::size_t> hovered,
                          std::optional<std::size_t> drop_target, float offset_x, float offset_y) {
  return paint_over_layers_of(diagnostics, scene, nodes, layout, typesetter, hovered, drop_target, offset_x,
                              offset_y, every_index(nodes));
}

}  // namespace detail

bool paint_over_layers_at(scene::Scene& scene, std::span<const MountedNode> nodes,
                          const quorbel_layout::ComputedLayout& layout, quorbel_text::Typesetter& typesetter,
                          std::optional<std::size_t> hovered, std::optional<std::size_t> drop_target,
                          float offset_x, float offset_y) {
  return detail::paint_over_layers_at(over_diagnostics(), scene, nodes, layout, typesetter, hovered,
                                      drop_target, offset_x, offset_y);
}
// Gives the same result as the span overload as long as the marked list names each node with an
// over layer; it only spares the visits to the others.
bool paint_over_layers_at(scene::Scene& scene, const Mounted& mounted,
                          const quorbel_layout::ComputedLayout& layout, quorbel_text::Typesetter& typesetter,
                          std::optional<std::size_t> hovered, std::optional<std::size_t> drop_target,
                          float offset_x, float offset_y) {
  return paint_over_layers_of(over_diagnostics(), scene, mounted.nodes, layout, typesetter, hovered,
                              drop_target, offset_x, offset_y, marked_indices(mounted));
}

bool paint_over_at(scene::Scene& scene, std::span<const MountedNode> nodes,
                   const quorbel_layout::ComputedLayout& layout, quorbel_text::Typesetter& typesetter,
                   float offset_x, float offset_y) {
  return paint_over_of(scene, nodes, layout, typesetter, offset_x, offset_y, every_index(nodes));
}
bool paint_over_at(scene::Scene& scene, const Mounted& mounted, const quorbel_layout::ComputedLayout& layout,
                   quorbel_text::Typesetter& typesetter, float offset_x, float offset_y) {
  return paint_over_of(scene, mounted.nodes, layout, typesetter, offset_x, offset_y, marked_indices(mounted));
}

bool paint_gpu(std::span<const MountedNode> nodes, const quorbel_layout::ComputedLayout& layout,
               const quorbel_hal::GpuPaintTarget& target, std::uint32_t width, std::uint32_t height) {
  return paint_gpu_of(nodes, layout, target, width, height, every_index(nodes));
}
bool paint_gpu(const Mounted& mounted, const quorbel_layout::ComputedLayout& layout,
               const quorbel_hal::GpuPaintTarget& target, std::uint32_t width, std::uint32_t height) {
  return paint_gpu_of(mounted.nodes, layout, target, width, height, marked_indices(mounted));
}

// Stops at the first match, while the overload for a mounted tree walks its marked list, which
// pays off when few nodes are marked.
bool has_over_painter(std::span<const MountedNode> nodes) {
  return std::any_of(nodes.begin(), nodes.end(), over_painted);
}
bool has_over_painter(const Mounted& mounted) {
  return any_of_nodes(mounted.nodes, marked_indices(mounted), over_painted);
}

bool has_gpu_painter(std::span<const MountedNode> nodes) {
  return std::any_of(nodes.begin(), nodes.end(), gpu_painted);
}
bool has_gpu_painter(const Mounted& mounted) {
  return any_of_nodes(mounted.nodes, marked_indices(mounted), gpu_painted);
}

bool debug_over_enabled() {
  // Read once, at the first call, and kept for the life of the process, so setting the variable
  // later has no effect. Only its presence counts, not its value.
  static const bool on = env::get("QUORBEL_DEBUG_OVER").has_value();
  return on;
}

std::string debug_rect(const std::optional<quorbel_layout::Rect>& r) {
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
