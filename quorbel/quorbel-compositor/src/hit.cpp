// Hit testing, focus order and scroll chains.

#include "quorbel_compositor/render/hit.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "quorbel_compositor/render/pintado.hpp"
#include "quorbel_compositor/render/rango.hpp"
#include "quorbel_hal/aviso.hpp"

namespace quorbel_compositor::render::hit {
namespace {

using geometry::Affine;

// What the walk carries about the enclosing nodes, as the painter does: the
// transform, the sticky containers, the open clip layers of clipping nodes (the
// painter applies at most MAX_CLIPS of them) and how far the nodes the point cannot
// show through stretch. An over layer is painted in a pass of its own, from its
// root, with none of what encloses it: the walk starts such a state afresh there.
struct Estado {
  Affine actual = Affine::identity();
  std::vector<std::pair<std::size_t, Affine>> pila;
  pintado::StickyContainers sticky;
  std::vector<std::size_t> recortes;  // ends of the open clip layers
  std::size_t oculto_hasta = 0;       // nodes before this index are cut away at the point
};

// One walk over the list; `coincide(i, en_over)` is called for every node visible
// at the point that satisfies `acepta`, in pre-order. A node is visible where it is
// painted: inside its rectangle under its transforms, and inside every layer that
// encloses it (a clip shape, and the rectangle of an alpha, blend or mask layer).
template <class Acepta, class Coincide>
void recorrer(std::span<const MountedNode> nodes, const quorbel_layout::ComputedLayout& layout, float x,
              float y, Acepta&& acepta, Coincide&& coincide) {
  Estado e;
  std::optional<Estado> fuera;  // the state around the over layer being walked
  std::size_t fin_over = 0, inicio_over = 0;
  const double px = x, py = y;
  std::size_t i = 0;
  // A broken `subtree_end` must not stall the walk.
  auto fin_de = [&](const MountedNode& n) { return std::max(n.subtree_end, i + 1); };
  while (i < nodes.size()) {
    if (fuera && i >= fin_over) {
      e = std::move(*fuera);
      fuera.reset();
    }
    while (!e.pila.empty() && i >= e.pila.back().first) {
      e.actual = e.pila.back().second;
      e.pila.pop_back();
    }
    while (!e.recortes.empty() && i >= e.recortes.back()) e.recortes.pop_back();
    e.sticky.leave(i);
    const MountedNode& n = nodes[i];
    if (n.over_layer) {
      if (i >= fin_over) {
        fin_over = n.subtree_end;
        inicio_over = i;
        fuera = std::move(e);
        e = Estado{};
      } else if (i != inicio_over) {
        // The over pass paints a layer without the over layers nested in it.
        i = fin_de(n);
        continue;
      }
    }
    if (i < e.oculto_hasta) {
      ++i;
      continue;
    }
    const auto r = layout.get(n.layout_id);
    if (!r) {
      ++i;
      continue;
    }
    // The same offset and transform painting applies, in the same order.
    const pintado::StickyOffset pegado = e.sticky.enter(n, *r);
    if (pegado.moves()) {
      e.pila.emplace_back(n.subtree_end, e.actual);
      e.actual = e.actual * Affine::translate(pegado.dx, pegado.dy);
    }
    const MountedRare& rare = n.rare_fields();
    if (auto propio = pintado::resolve_node_transform(rare.transform, rare.translate_fraction,
                                                      rare.transform_origin, *r)) {
      e.pila.emplace_back(n.subtree_end, e.actual);
      e.actual = e.actual * *propio;
    }
    double lx = px, ly = py;
    if (!e.pila.empty()) {
      const Affine& m = e.actual;
      const double det = m.a * m.d - m.b * m.c;
      if (!(std::abs(det) >= 1e-9)) {
        // Flattened to nothing: the subtree shows nowhere (over layers in it still do).
        e.oculto_hasta = fin_de(n);
        ++i;
        continue;
      }
      lx = (m.d * (px - m.e) - m.c * (py - m.f)) / det;
      ly = (m.a * (py - m.f) - m.b * (px - m.e)) / det;
    }
    // The far edges are summed in 32 bits, as the layout holds them.
    const double x1 = static_cast<double>(r->x + r->w);
    const double y1 = static_cast<double>(r->y + r->h);
    const bool dentro =
        static_cast<double>(r->x) <= lx && lx < x1 && static_cast<double>(r->y) <= ly && ly < y1;
    if (dentro && acepta(n)) coincide(i, i < fin_over);
    // The layers the node opens around its descendants.
    bool visible = dentro || !(n.alpha || rare.blend || rare.mask_image);
    if (visible && n.clip && e.recortes.size() < rango::MAX_CLIPS) {
      if (const auto forma = pintado::clip_shape(n, *r)) {
        e.recortes.push_back(n.subtree_end);
        visible = pintado::contains(*forma, {lx, ly});
      }
    }
    if (!visible) e.oculto_hasta = fin_de(n);
    ++i;
  }
}

template <class Acepta>
std::optional<std::size_t> ganador(std::span<const MountedNode> nodes,
                                   const quorbel_layout::ComputedLayout& layout, float x, float y,
                                   Acepta&& acepta) {
  std::optional<std::size_t> en_over, normal;
  recorrer(nodes, layout, x, y, acepta, [&](std::size_t i, bool over) { (over ? en_over : normal) = i; });
  return en_over ? en_over : normal;
}

}  // namespace

bool satisface(Predicado p, const MountedNode& n) {
  const MountedRare& rare = n.rare_fields();
  switch (p) {
    case Predicado::Selectable:
      return n.selectable.has_value();
    case Predicado::PointerMoveAt:
      return static_cast<bool>(rare.on_pointer_move_at);
    case Predicado::LongPress:
      return rare.on_long_press.has_value() || static_cast<bool>(rare.on_long_press_at);
    case Predicado::Click:
      return n.on_click.has_value() || rare.on_click_at || rare.on_click_screen || rare.draggable ||
             rare.draggable_at || rare.on_drag_gesture;
    case Predicado::Drop:
      return static_cast<bool>(rare.on_drop);
    case Predicado::Scale:
      return static_cast<bool>(rare.on_scale);
    case Predicado::Rotate:
      return static_cast<bool>(rare.on_rotate);
    case Predicado::RightClick:
      return rare.on_right_click.has_value() || rare.on_right_click_at || rare.on_right_click_screen;
    case Predicado::DoubleClick:
      return rare.on_double_click.has_value() || static_cast<bool>(rare.on_double_click_at);
    case Predicado::MiddleClick:
      return rare.on_middle_click.has_value();
    case Predicado::Ripple:
      return rare.ripple.has_value();
    case Predicado::HoverBackground:
      return n.hover_background.has_value();
  }
  return false;
}

std::optional<std::size_t> hit_test_pred(Predicado p, std::span<const MountedNode> nodes,
                                         const quorbel_layout::ComputedLayout& layout, float x, float y) {
  return ganador(nodes, layout, x, y, [p](const MountedNode& n) { return satisface(p, n); });
}

std::optional<CursorKind> hit_test_cursor(std::span<const MountedNode> nodes,
                                          const quorbel_layout::ComputedLayout& layout, float x, float y) {
  const auto i = ganador(nodes, layout, x, y, [](const MountedNode& n) { return n.cursor.has_value(); });
  if (!i) return std::nullopt;
  return nodes[*i].cursor;
}

std::optional<std::uint64_t> hit_test_focusable(std::span<const MountedNode> nodes,
                                                const quorbel_layout::ComputedLayout& layout, float x,
                                                float y) {
  const auto i = ganador(nodes, layout, x, y,
                         [](const MountedNode& n) { return n.rare_fields().focusable.has_value(); });
  if (!i) return std::nullopt;
  return nodes[*i].rare_fields().focusable;
}

std::vector<std::uint64_t> focus_order(std::span<const MountedNode> nodes,
                                       const quorbel_layout::ComputedLayout& layout) {
  std::vector<std::uint64_t> orden;
  for (const MountedNode& n : nodes) {
    const std::optional<std::uint64_t>& focusable = n.rare_fields().focusable;
    if (focusable && layout.get(n.layout_id)) orden.push_back(*focusable);
  }
  return orden;
}

std::optional<std::uint64_t> held_focus(std::span<const MountedNode> nodes) {
  for (const MountedNode& n : nodes) {
    const MountedRare& rare = n.rare_fields();
    if (rare.focused && rare.focusable) return rare.focusable;
  }
  return std::nullopt;
}

std::optional<std::uint64_t> next_focus(std::span<const std::uint64_t> order,
                                        std::optional<std::uint64_t> current, Sentido sentido) {
  if (order.empty()) return std::nullopt;
  const std::size_t n = order.size();
  if (current) {
    const auto it = std::find(order.begin(), order.end(), *current);
    if (it != order.end()) {
      const std::size_t p = static_cast<std::size_t>(it - order.begin());
      return sentido == Sentido::Adelante ? order[(p + 1) % n] : order[(n + p - 1) % n];
    }
  }
  return sentido == Sentido::Adelante ? order.front() : order.back();
}

std::vector<std::size_t> hit_test_scroll_chain(std::span<const MountedNode> nodes,
                                               const quorbel_layout::ComputedLayout& layout, float x,
                                               float y) {
  std::vector<std::size_t> cadena;
  recorrer(
      nodes, layout, x, y,
      [](const MountedNode& n) {
        const MountedRare& rare = n.rare_fields();
        return rare.on_scroll || rare.on_scroll_take;
      },
      [&](std::size_t i, bool) { cadena.push_back(i); });
  std::reverse(cadena.begin(), cadena.end());
  return cadena;
}

float clamp_rest(float value, float rest) {
  if (std::isnan(value)) return value;
  if (rest >= 0.0f) return std::min(std::max(value, 0.0f), rest);
  if (rest < 0.0f) return std::max(std::min(value, 0.0f), rest);
  return rest;  // a NaN rest has no interval
}

std::vector<ErasedMsg> consume_scroll_chain(std::span<const std::size_t> chain,
                                            std::span<const MountedNode> nodes, float dx, float dy) {
  std::vector<ErasedMsg> mensajes;
  // A remainder that is not a number leaves nothing to pass on: the handler that
  // returned it took the delta, and no handler further out is offered a NaN.
  auto limpio = [](float v) { return std::isfinite(v) ? v : 0.0f; };
  float rx = limpio(dx), ry = limpio(dy);
  for (const std::size_t i : chain) {
    if (i >= nodes.size()) quorbel_hal::aviso::detener("consume_scroll_chain: índice fuera del árbol");
    if (std::abs(rx) <= 1e-4f && std::abs(ry) <= 1e-4f) break;
    const MountedRare& n = nodes[i].rare_fields();
    if (n.on_scroll_take) {
      ScrollTake<ErasedMsg> t = n.on_scroll_take(rx, ry);
      if (t.msg) mensajes.push_back(std::move(*t.msg));
      rx = limpio(clamp_rest(t.rest_dx, rx));
      ry = limpio(clamp_rest(t.rest_dy, ry));
      continue;
    }
    if (n.on_scroll) {
      if (auto m = n.on_scroll(rx, ry)) {
        mensajes.push_back(std::move(*m));
        break;
      }
    }
  }
  return mensajes;
}

}  // namespace quorbel_compositor::render::hit
