#pragma once
// The toolkit's layout tree: one engine tree of flexbox and grid nodes, laid
// out into absolute window rectangles keyed by node id.
//
// Rounding is on from creation: every rectangle has whole-pixel edges.

#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>

#include "layout/tree.hpp"
#include "quorbel_layout/rect.hpp"

namespace quorbel_layout {

using NodeId = layout::NodeId;
using layout::AvailableSpace;
// Sizes a childless node: (node, known content width and height, available width and height).
using Measure = layout::MeasureFunction;

struct LayoutError {
  enum class Kind : unsigned char { Engine };
  Kind kind = Kind::Engine;
  std::string message;  // the engine's own message
};
// "layout: " and the engine's message.
std::string to_string(const LayoutError& e);
// The variant's name with its string: Engine("...").
std::string debug_string(const LayoutError& e);

// The absolute rectangle of every node reachable from the root of one computation.
class ComputedLayout {
 public:
  std::optional<Rect> get(NodeId id) const;
  void insert(NodeId id, Rect r) { map_.insert_or_assign(id, r); }
  std::size_t size() const { return map_.size(); }
  // Entries the storage holds without growing.
  std::size_t capacity() const;
  // Empties the map keeping its storage, shrunk when much larger than it needs.
  void limpiar();
  // Shrinks the storage when it is much larger than the entries it holds.
  void ajustar();

 private:
  std::unordered_map<NodeId, Rect> map_;
};

class LayoutTree {
 public:
  LayoutTree();

  // The style moves into the engine.
  std::expected<NodeId, LayoutError> leaf(layout::Style style);
  std::expected<NodeId, LayoutError> node(layout::Style style, std::span<const NodeId> children);
  // Removes every node; ids handed out before become invalid.
  void clear();

  // Lays out the subtree under `root` in a definite width and height; childless
  // nodes are sized by `measure`. `previous`, when given, is emptied and reused
  // as the result's storage. An unknown root stops the program.
  std::expected<ComputedLayout, LayoutError> compute_with_measure_reciclando(NodeId root, float width,
                                                                             float height, Measure measure,
                                                                             std::optional<ComputedLayout> previous);
  // The same without a measure function or a previous layout.
  std::expected<ComputedLayout, LayoutError> compute(NodeId root, float width, float height);

  // The engine's node-level operations (style, dirty marking, children, removal).
  layout::Tree& engine() { return tree_; }
  const layout::Tree& engine() const { return tree_; }

 private:
  layout::Tree tree_;
};

// Fills `out` with the absolute rectangles of `node` and its descendants, the
// node's parent sitting at (parent_x, parent_y).
void flatten(const LayoutTree& tree, NodeId node, float parent_x, float parent_y, ComputedLayout& out);

}  // namespace quorbel_layout
