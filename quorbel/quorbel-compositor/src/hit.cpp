// Hit testing, focus order and scroll chains.

#include "quorbel_compositor/render/hit.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "quorbel_compositor/render/pintado.hpp"
#include "quorbel_hal/aviso.hpp"

namespace quorbel_compositor::render::hit {
namespace {

using geometry::Affine;

// One walk over the list; `coincide(i, en_over)` is called for every node under
// the point that satisfies `acepta`, in pre-order.
template <class Acepta, class Coincide>
void recorrer(std::span<const MountedNode> nodes, const quorbel_layout::ComputedLayout& layout, float x,
              float y, Acepta&& acepta, Coincide&& coincide) {
  Affine actual = Affine::identity();
  std::vector<std::pair<std::size_t, Affine>> pila;
  pintado::StickyContainers sticky;
  std::size_t fin_over = 0;
  const double px = x, py = y;
  std::size_t i = 0;
  // A broken `subtree_end` must not stall the walk.
  auto saltar = [&](const MountedNode& n) { i = std::max(n.subtree_end, i + 1); };
  while (i < nodes.size()) {
    while (!pila.empty() && i >= pila.back().first) {
      actual = pila.back().second;
      pila.pop_back();
    }
    sticky.leave(i);
    const MountedNode& n = nodes[i];
    if (n.over_layer && i >= fin_over) fin_over = n.subtree_end;
    const auto r = layout.get(n.layout_id);
    if (!r) {
      ++i;
      continue;
    }
    // The same offset and transform painting applies, in the same order.
    const pintado::StickyOffset pegado = sticky.enter(n, *r);
    if (pegado.moves()) {
      pila.emplace_back(n.subtree_end, actual);
      actual = actual * Affine::translate(pegado.dx, pegado.dy);
    }
    if (auto propio =
            pintado::resolve_node_transform(n.transform, n.translate_fraction, n.transform_origin, *r)) {
      pila.emplace_back(n.subtree_end, actual);
      actual = actual * *propio;
    }
    double lx = px, ly = py;
    if (!pila.empty()) {
      const Affine& m = actual;
      const double det = m.a * m.d - m.b * m.c;
      if (!(std::abs(det) >= 1e-9)) {
        saltar(n);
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
    if (n.clip && !dentro) {
      saltar(n);
      continue;
    }
    if (dentro && acepta(n)) coincide(i, i < fin_over);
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
  switch (p) {
    case Predicado::Selectable:
      return n.selectable.has_value();
    case Predicado::PointerMoveAt:
      return static_cast<bool>(n.on_pointer_move_at);
    case Predicado::LongPress:
      return n.on_long_press.has_value() || static_cast<bool>(n.on_long_press_at);
    case Predicado::Click:
      return n.on_click.has_value() || n.on_click_at || n.on_click_screen || n.draggable || n.draggable_at ||
             n.on_drag_gesture;
    case Predicado::Drop:
      return static_cast<bool>(n.on_drop);
    case Predicado::Scale:
      return static_cast<bool>(n.on_scale);
    case Predicado::Rotate:
      return static_cast<bool>(n.on_rotate);
    case Predicado::RightClick:
      return n.on_right_click.has_value() || n.on_right_click_at || n.on_right_click_screen;
    case Predicado::DoubleClick:
      return n.on_double_click.has_value() || static_cast<bool>(n.on_double_click_at);
    case Predicado::MiddleClick:
      return n.on_middle_click.has_value();
    case Predicado::Ripple:
      return n.ripple.has_value();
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
  const auto i = ganador(nodes, layout, x, y, [](const MountedNode& n) { return n.focusable.has_value(); });
  if (!i) return std::nullopt;
  return nodes[*i].focusable;
}

std::vector<std::uint64_t> focus_order(std::span<const MountedNode> nodes,
                                       const quorbel_layout::ComputedLayout& layout) {
  std::vector<std::uint64_t> orden;
  for (const MountedNode& n : nodes) {
    if (n.focusable && layout.get(n.layout_id)) orden.push_back(*n.focusable);
  }
  return orden;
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
      nodes, layout, x, y, [](const MountedNode& n) { return n.on_scroll || n.on_scroll_take; },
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
    const MountedNode& n = nodes[i];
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
