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
struct Enclosing {
  Affine current = Affine::identity();
  std::vector<std::pair<std::size_t, Affine>> saved;  // (end, the transform to restore there)
  pintado::StickyContainers sticky;
  std::vector<std::size_t> clips;  // ends of the open clip layers
  std::size_t hidden_until = 0;    // nodes before this index are cut away at the point
};

// One walk over the list; `matches(i, in_over)` is called for every node visible
// at the point that satisfies `accepts`, in pre-order. A node is visible where it is
// painted: inside its rectangle under its transforms, and inside every layer that
// encloses it (a clip shape, and the rectangle of an alpha, blend or mask layer).
class HitWalk {
 public:
  HitWalk(std::span<const MountedNode> nodes, const quorbel_layout::ComputedLayout& layout, float x, float y)
      : nodes_(nodes), layout_(layout), px_(x), py_(y) {}

  template <class Accepts, class Matches>
  void run(Accepts&& accepts, Matches&& matches) {
    while (i_ < nodes_.size()) {
      close_until_here();
      const MountedNode& n = nodes_[i_];
      if (n.over_layer && !enter_over_layer(n)) {
        i_ = end_of(n);
        continue;
      }
      const auto r = i_ < e_.hidden_until ? std::nullopt : layout_.get(n.layout_id);
      if (r) visit(n, *r, accepts, matches);
      ++i_;
    }
  }

 private:
  // A broken `subtree_end` must not stall the walk.
  std::size_t end_of(const MountedNode& n) const { return std::max(n.subtree_end, i_ + 1); }

  // Closes what the nodes before this one opened, and the over layer they were in.
  void close_until_here() {
    if (around_over_ && i_ >= over_end_) {
      e_ = std::move(*around_over_);
      around_over_.reset();
    }
    while (!e_.saved.empty() && i_ >= e_.saved.back().first) {
      e_.current = e_.saved.back().second;
      e_.saved.pop_back();
    }
    while (!e_.clips.empty() && i_ >= e_.clips.back()) e_.clips.pop_back();
    e_.sticky.leave(i_);
  }

  // An over layer's root starts a state of its own; false for an over layer nested in
  // the one being walked, which the over pass paints without it.
  bool enter_over_layer(const MountedNode& n) {
    if (i_ >= over_end_) {
      over_end_ = n.subtree_end;
      over_start_ = i_;
      around_over_ = std::move(e_);
      e_ = Enclosing{};
      return true;
    }
    return i_ == over_start_;
  }

  template <class Accepts, class Matches>
  void visit(const MountedNode& n, const quorbel_layout::Rect& r, Accepts& accepts, Matches& matches) {
    const MountedRare& rare = n.rare_fields();
    push_transforms(n, rare, r);
    const std::optional<geometry::Point> local = local_point();
    if (!local) {
      // Flattened to nothing: the subtree shows nowhere (over layers in it still do).
      e_.hidden_until = end_of(n);
      return;
    }
    // The far edges are summed in 32 bits, as the layout holds them.
    const double x1 = static_cast<double>(r.x + r.w);
    const double y1 = static_cast<double>(r.y + r.h);
    const bool inside = static_cast<double>(r.x) <= local->x && local->x < x1 &&
                        static_cast<double>(r.y) <= local->y && local->y < y1;
    if (inside && accepts(n)) matches(i_, i_ < over_end_);
    if (!shows_descendants(n, rare, r, *local, inside)) e_.hidden_until = end_of(n);
  }

  // The same offset and transform painting applies, in the same order.
  void push_transforms(const MountedNode& n, const MountedRare& rare, const quorbel_layout::Rect& r) {
    const pintado::StickyOffset stuck = e_.sticky.enter(n, r);
    if (stuck.moves()) {
      e_.saved.emplace_back(n.subtree_end, e_.current);
      e_.current = e_.current * Affine::translate(stuck.dx, stuck.dy);
    }
    if (auto own = pintado::resolve_node_transform(rare.transform, rare.translate_fraction,
                                                   rare.transform_origin, r)) {
      e_.saved.emplace_back(n.subtree_end, e_.current);
      e_.current = e_.current * *own;
    }
  }

  // The point in the node's coordinates; none under a transform that flattens it.
  std::optional<geometry::Point> local_point() const {
    if (e_.saved.empty()) return geometry::Point{px_, py_};
    const Affine& m = e_.current;
    const double det = m.a * m.d - m.b * m.c;
    if (!(std::abs(det) >= 1e-9)) return std::nullopt;
    return geometry::Point{(m.d * (px_ - m.e) - m.c * (py_ - m.f)) / det,
                           (m.a * (py_ - m.f) - m.b * (px_ - m.e)) / det};
  }

  // The layers the node opens around its descendants: true when the point shows
  // through them.
  bool shows_descendants(const MountedNode& n, const MountedRare& rare, const quorbel_layout::Rect& r,
                         const geometry::Point& local, bool inside) {
    bool shows = inside || !(n.alpha || rare.blend || rare.mask_image);
    if (shows && n.clip && e_.clips.size() < rango::MAX_CLIPS) {
      if (const auto shape = pintado::clip_shape(n, r)) {
        e_.clips.push_back(n.subtree_end);
        shows = pintado::contains(*shape, local);
      }
    }
    return shows;
  }

  std::span<const MountedNode> nodes_;
  const quorbel_layout::ComputedLayout& layout_;
  const double px_, py_;
  std::size_t i_ = 0;
  Enclosing e_;
  std::optional<Enclosing> around_over_;  // the state around the over layer being walked
  std::size_t over_end_ = 0, over_start_ = 0;
};

template <class Accepts, class Matches>
void walk_hits(std::span<const MountedNode> nodes, const quorbel_layout::ComputedLayout& layout, float x,
               float y, Accepts&& accepts, Matches&& matches) {
  HitWalk(nodes, layout, x, y).run(accepts, matches);
}

// The node found: the last one in an over layer, else the last one.
template <class Accepts>
std::optional<std::size_t> winner(std::span<const MountedNode> nodes,
                                  const quorbel_layout::ComputedLayout& layout, float x, float y,
                                  Accepts&& accepts) {
  std::optional<std::size_t> in_over, plain;
  walk_hits(nodes, layout, x, y, accepts, [&](std::size_t i, bool over) { (over ? in_over : plain) = i; });
  return in_over ? in_over : plain;
}

}  // namespace

bool satisfies(Predicate p, const MountedNode& n) {
  const MountedRare& rare = n.rare_fields();
  switch (p) {
    case Predicate::Selectable:
      return n.selectable.has_value();
    case Predicate::PointerMoveAt:
      return static_cast<bool>(rare.on_pointer_move_at);
    case Predicate::LongPress:
      return rare.on_long_press.has_value() || static_cast<bool>(rare.on_long_press_at);
    case Predicate::Click:
      return n.on_click.has_value() || rare.on_click_at || rare.on_click_screen || rare.draggable ||
             rare.draggable_at || rare.on_drag_gesture;
    case Predicate::Drop:
      return static_cast<bool>(rare.on_drop);
    case Predicate::Scale:
      return static_cast<bool>(rare.on_scale);
    case Predicate::Rotate:
      return static_cast<bool>(rare.on_rotate);
    case Predicate::RightClick:
      return rare.on_right_click.has_value() || rare.on_right_click_at || rare.on_right_click_screen;
    case Predicate::DoubleClick:
      return rare.on_double_click.has_value() || static_cast<bool>(rare.on_double_click_at);
    case Predicate::MiddleClick:
      return rare.on_middle_click.has_value();
    case Predicate::Ripple:
      return rare.ripple.has_value();
    case Predicate::HoverBackground:
      return n.hover_background.has_value();
  }
  return false;
}

std::optional<std::size_t> hit_test_pred(Predicate p, std::span<const MountedNode> nodes,
                                         const quorbel_layout::ComputedLayout& layout, float x, float y) {
  return winner(nodes, layout, x, y, [p](const MountedNode& n) { return satisfies(p, n); });
}

std::optional<CursorKind> hit_test_cursor(std::span<const MountedNode> nodes,
                                          const quorbel_layout::ComputedLayout& layout, float x, float y) {
  const auto i = winner(nodes, layout, x, y, [](const MountedNode& n) { return n.cursor.has_value(); });
  if (!i) return std::nullopt;
  return nodes[*i].cursor;
}

std::optional<std::uint64_t> hit_test_focusable(std::span<const MountedNode> nodes,
                                                const quorbel_layout::ComputedLayout& layout, float x,
                                                float y) {
  const auto i =
      winner(nodes, layout, x, y, [](const MountedNode& n) { return n.rare_fields().focusable.has_value(); });
  if (!i) return std::nullopt;
  return nodes[*i].rare_fields().focusable;
}

std::vector<std::uint64_t> focus_order(std::span<const MountedNode> nodes,
                                       const quorbel_layout::ComputedLayout& layout) {
  std::vector<std::uint64_t> order;
  for (const MountedNode& n : nodes) {
    const std::optional<std::uint64_t>& focusable = n.rare_fields().focusable;
    if (focusable && layout.get(n.layout_id)) order.push_back(*focusable);
  }
  return order;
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
  std::vector<std::size_t> chain;
  walk_hits(
      nodes, layout, x, y,
      [](const MountedNode& n) {
        const MountedRare& rare = n.rare_fields();
        return rare.on_scroll || rare.on_scroll_take;
      },
      [&](std::size_t i, bool) { chain.push_back(i); });
  std::reverse(chain.begin(), chain.end());
  return chain;
}

float clamp_rest(float value, float rest) {
  if (std::isnan(value)) return value;
  if (rest >= 0.0f) return std::min(std::max(value, 0.0f), rest);
  if (rest < 0.0f) return std::max(std::min(value, 0.0f), rest);
  return rest;  // a NaN rest has no interval
}

std::vector<ErasedMsg> consume_scroll_chain(std::span<const std::size_t> chain,
                                            std::span<const MountedNode> nodes, float dx, float dy) {
  std::vector<ErasedMsg> messages;
  // A remainder that is not a number leaves nothing to pass on: the handler that
  // returned it took the delta, and no handler further out is offered a NaN.
  auto finite_or_zero = [](float v) { return std::isfinite(v) ? v : 0.0f; };
  float rx = finite_or_zero(dx), ry = finite_or_zero(dy);
  for (const std::size_t i : chain) {
    if (i >= nodes.size()) quorbel_hal::aviso::detener("consume_scroll_chain: índice fuera del árbol");
    if (std::abs(rx) <= 1e-4f && std::abs(ry) <= 1e-4f) break;
    const MountedRare& n = nodes[i].rare_fields();
    if (n.on_scroll_take) {
      ScrollTake<ErasedMsg> t = n.on_scroll_take(rx, ry);
      if (t.msg) messages.push_back(std::move(*t.msg));
      rx = finite_or_zero(clamp_rest(t.rest_dx, rx));
      ry = finite_or_zero(clamp_rest(t.rest_dy, ry));
      continue;
    }
    if (n.on_scroll) {
      if (auto m = n.on_scroll(rx, ry)) {
        messages.push_back(std::move(*m));
        break;
      }
    }
  }
  return messages;
}

}  // namespace quorbel_compositor::render::hit
