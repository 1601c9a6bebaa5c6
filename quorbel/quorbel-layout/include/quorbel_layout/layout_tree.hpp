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
#include <vector>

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
//
// An open-addressing hash map (linear probing from the id's slot number),
// so that a lookup is one probe or two in one array. Entries are never removed
// one by one; emptying only advances the mark that says which slots are in use.
class ComputedLayout {
 public:
  std::optional<Rect> get(NodeId id) const;
  // Adds or replaces the entry; the map no longer counts as any computation's result.
  void insert(NodeId id, Rect r) {
    origin_ = {};
    put(id, r);
  }
  // Adds or replaces the entry of an id no layout tree hands out: the map still counts
  // as its computation's result, so the next computation over it keeps the entry.
  void insert_apart(NodeId id, Rect r) { put(id, r); }
  std::size_t size() const { return size_; }
  // Entries the storage holds without growing.
  std::size_t capacity() const { return slots_.size() / 4 * 3; }
  // Empties the map keeping its storage, shrunk when much larger than it needs.
  void limpiar();
  // Shrinks the storage when it is much larger than the entries it holds.
  void ajustar();

 private:
  friend class LayoutTree;

  struct Slot {
    std::uint64_t key = 0;
    Rect rect;
    std::uint32_t mark = 0;  // in use when equal to the map's mark
  };
  // The computation that filled the map (Tree::id, the root, Tree::computations, Tree::shape).
  struct Origin {
    std::uint64_t tree = 0;
    NodeId root;
    std::uint32_t computation = 0;
    std::uint64_t shape = 0;
    bool operator==(const Origin&) const = default;
  };

  std::size_t home(NodeId id) const;
  // Adds or replaces the entry; true when it was absent or its position differed.
  bool put(NodeId id, Rect r);
  // Room for `entries` entries, all of them dropped.
  void reset(std::size_t entries);

  std::vector<Slot> slots_;  // a power of two of them, or none
  std::size_t size_ = 0;
  std::uint32_t mark_ = 1;
  Origin origin_;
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
