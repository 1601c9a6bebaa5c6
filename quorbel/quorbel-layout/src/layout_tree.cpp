#include "quorbel_layout/layout_tree.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace quorbel_layout {

std::string to_string(const LayoutError& e) { return "layout: " + e.message; }
std::string debug_string(const LayoutError& e) { return "Engine(\"" + e.message + "\")"; }

std::optional<Rect> ComputedLayout::get(NodeId id) const {
  const auto it = map_.find(id);
  if (it == map_.end()) return std::nullopt;
  return it->second;
}

std::size_t ComputedLayout::capacity() const {
  return static_cast<std::size_t>(static_cast<float>(map_.bucket_count()) * map_.max_load_factor());
}

void ComputedLayout::limpiar() {
  const std::size_t n = std::max<std::size_t>(map_.size(), 1);
  if (capacity() > 4 * n) {
    map_ = {};
    map_.reserve(2 * n);
    return;
  }
  map_.clear();
}

void ComputedLayout::ajustar() {
  const std::size_t n = std::max<std::size_t>(map_.size(), 1);
  if (capacity() > 4 * n) map_.rehash(static_cast<std::size_t>(static_cast<float>(2 * n) / map_.max_load_factor()));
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
  ComputedLayout out;
  if (previous) {
    out = std::move(*previous);
    out.limpiar();
  }
  flatten(*this, root, 0.0f, 0.0f, out);
  out.ajustar();
  return out;
}

std::expected<ComputedLayout, LayoutError> LayoutTree::compute(NodeId root, float width, float height) {
  auto none = [](NodeId, layout::Size<std::optional<float>>, layout::Size<AvailableSpace>) {
    return layout::Size<float>{};
  };
  return compute_with_measure_reciclando(root, width, height, none, std::nullopt);
}

}  // namespace quorbel_layout
