/*
 * Builds styled nodes in the layout engine and turns each computation into a ComputedLayout, an
 * open-addressing hash table from node id to absolute rectangle. A compute runs the engine, then
 * either writes just the changes into the map it was given or clears that map and refills it
 * through flatten. The choice rests on the origin stamped on the map: tree, root, computation
 * number and shape. A slot counts as filled while its mark equals the table's, so clearing can
 * usually bump the mark and leave the slots alone.
 */
#include "quorbel_layout/layout_tree.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace quorbel_layout {

std::string to_string(const LayoutError& e) { return "layout: " + e.message; }
std::string debug_string(const LayoutError& e) { return "Engine(\"" + e.message + "\")"; }

namespace {
constexpr std::size_t MIN_SLOTS = 8;

// The count stays a power of two, which the masking in home and the probes needs, and at most
// three quarters are meant to fill: 20 entries pass over 8 (room 6) and 16 (room 12) and get 32
// (room 24).
std::size_t slots_for(std::size_t entries) {
  std::size_t n = MIN_SLOTS;
  while (n / 4 * 3 < entries) n *= 2;
  return n;
}
}  // namespace

// The engine's slot numbers sit in the low bits and are dense, and nodes laid out
// together have nearby slots: keeping them in order keeps a pass over them in
// order in the table too. The generation spreads ids of one slot apart.
std::size_t ComputedLayout::home(NodeId id) const {
  const auto slot = static_cast<std::uint32_t>(id.value);
  const auto generation = static_cast<std::uint32_t>(id.value >> 32);
  return (slot + generation * 0x9E3779B9u) & (slots_.size() - 1);
}

std::optional<Rect> ComputedLayout::get(NodeId id) const {
  // Also covers a table with no slots yet, where size() - 1 would wrap round.
  if (size_ == 0) return std::nullopt;
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = home(id);; i = (i + 1) & mask) {
    const Slot& s = slots_[i];
    // No method here removes a single entry, so a free slot ends the search: put would have stored
    // the id there.
    if (s.mark != mark_) return std::nullopt;
    if (s.key == id.value) return s.rect;
  }
}

// True when the id is new or its position changed; a change of size alone gives false. The
// recycling compute passes this answer back to visit_changes.
bool ComputedLayout::put(NodeId id, Rect r) {
  if (size_ + 1 > capacity()) {
    // Twice the room, the entries put back in their new places.
    std::vector<Slot> old = std::move(slots_);
    // Saved before reset puts the mark back to 1, so that slots left from earlier clears are not
    // carried over.
    const std::uint32_t old_mark = mark_;
    reset(2 * std::max<std::size_t>(size_ + 1, MIN_SLOTS));
    for (const Slot& s : old) {
      if (s.mark == old_mark) put(NodeId{s.key}, s.rect);
    }
  }
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = home(id);; i = (i + 1) & mask) {
    Slot& s = slots_[i];
    if (s.mark != mark_) {
      s = Slot{id.value, r, mark_};
      ++size_;
      return true;
    }
    if (s.key == id.value) {
      const bool moved = s.rect.x != r.x || s.rect.y != r.y;
      s.rect = r;
      return moved;
    }
  }
}

void ComputedLayout::reset(std::size_t entries) {
  const std::size_t n = slots_for(entries);
  slots_.assign(n, Slot{});
  size_ = 0;
  mark_ = 1;
}

void ComputedLayout::limpiar() {
  origin_ = {};
  const std::size_t n = std::max<std::size_t>(size_, 1);
  // Judged by the count being dropped: 10 entries may keep room for 40; above that the table is
  // rebuilt for 20.
  if (capacity() > 4 * n) {
    slots_ = {};
    reset(2 * n);
    return;
  }
  size_ = 0;
  // A new mark frees every slot at once; when the marks run out they start over.
  if (++mark_ == 0) {
    // Old slots may hold any mark, and would come back to life as the count passed their value
    // again.
    for (Slot& s : slots_) s.mark = 0;
    mark_ = 1;
  }
}

// The counterpart of limpiar for after a refill, when the new count is known; the entries are kept
// and rehashed.
void ComputedLayout::ajustar() {
  const std::size_t n = std::max<std::size_t>(size_, 1);
  if (capacity() <= 4 * n) return;
  std::vector<Slot> old = std::move(slots_);
  const std::uint32_t old_mark = mark_;
  reset(2 * n);
  for (const Slot& s : old) {
    if (s.mark == old_mark) put(NodeId{s.key}, s.rect);
  }
}

LayoutTree::LayoutTree() { tree_.reserve(16); }

std::expected<NodeId, LayoutError> LayoutTree::leaf(layout::Style style) {
  return node(std::move(style), {});
}

std::expected<NodeId, LayoutError> LayoutTree::node(layout::Style style, std::span<const NodeId> children) {
  auto id = tree_.new_with_children(std::move(style), children);
  if (!id) return std::unexpected(LayoutError{LayoutError::Kind::Engine, std::string(layout::to_string(id.error()))});
  return *id;
}

void LayoutTree::clear() { tree_.clear(); }

void flatten(const LayoutTree& tree, NodeId node, float parent_x, float parent_y, ComputedLayout& out) {
  tree.engine().visit(node, [&](NodeId id, layout::Point<float> at, const layout::Layout& l) {
    out.insert(id, Rect{parent_x + at.x, parent_y + at.y, l.size.width, l.size.height});
  });
}

std::expected<ComputedLayout, LayoutError> LayoutTree::compute_with_measure_reciclando(
    NodeId root, float width, float height, Measure measure, std::optional<ComputedLayout> previous) {
  if (!tree_.contains(root)) {
    std::fprintf(stderr, "layout: nodo raíz desconocido\n");
    std::abort();
  }
  const layout::Size<AvailableSpace> space{AvailableSpace::definite(width), AvailableSpace::definite(height)};
  if (auto done = tree_.compute_layout(root, space, measure); !done) {
    return std::unexpected(LayoutError{LayoutError::Kind::Engine, std::string(layout::to_string(done.error()))});
  }
  // Taken after compute_layout, so that it carries the number of this computation.
  const ComputedLayout::Origin origin{tree_.id(), root, tree_.computations(), tree_.shape()};
  ComputedLayout out;
  if (previous) out = std::move(*previous);
  ComputedLayout::Origin last = origin;
  last.computation -= 1;
  // Moving the map out leaves previous engaged, so it still tells whether a map was given. A map
  // from another root, or one that missed a computation, fails the comparison and is refilled.
  if (previous && out.origin_ == last) {
    // The map holds the computation before, of the same nodes: only what moved
    // or changed size is written again.
    tree_.visit_changes(root, [&](NodeId id, layout::Point<float> at, const layout::Layout& l) {
      return out.put(id, Rect{at.x, at.y, l.size.width, l.size.height});
    });
  } else {
    out.limpiar();
    flatten(*this, root, 0.0f, 0.0f, out);
    // limpiar sized the table by the old count, so a large map reused for a small tree shrinks
    // here.
    out.ajustar();
  }
  // Stamped last, because limpiar wipes the origin.
  out.origin_ = origin;
  return out;
}

std::expected<ComputedLayout, LayoutError> LayoutTree::compute(NodeId root, float width, float height) {
  auto none = [](NodeId, layout::Size<std::optional<float>>, layout::Size<AvailableSpace>) {
    return layout::Size<float>{};
  };
  return compute_with_measure_reciclando(root, width, height, none, std::nullopt);
}

}  // namespace quorbel_layout
