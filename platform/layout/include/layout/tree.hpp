#pragma once
// The layout engine: a tree of styled nodes laid out with CSS flexbox and grid.
//
// Every node keeps a cache of its last results; changing a node's style or
// children, or calling `mark_dirty`, drops the caches of the node and of all
// its ancestors, so a later computation redoes only that chain and reuses the
// results of every untouched subtree. Childless nodes are sized by the
// measure function given to the computation.
//
// All positions and sizes are pixels. A node's location is the top-left corner
// of its border box relative to its parent's border box.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "layout/geometry.hpp"
#include "layout/style.hpp"

namespace layout {

// An opaque node handle. Ids handed out before a `clear` (or of removed nodes)
// are refused afterwards: they never alias a newer node.
struct NodeId {
  std::uint64_t value = 0;
  bool operator==(const NodeId&) const = default;
};

// Room along one axis: a definite length, or a min-content or max-content constraint.
struct AvailableSpace {
  enum class Kind : std::uint8_t { Definite, MinContent, MaxContent };
  Kind kind = Kind::MaxContent;
  float value = 0.0f;

  static constexpr AvailableSpace definite(float px) { return {Kind::Definite, px}; }
  static constexpr AvailableSpace min_content() { return {Kind::MinContent, 0.0f}; }
  static constexpr AvailableSpace max_content() { return {Kind::MaxContent, 0.0f}; }
  constexpr bool is_definite() const { return kind == Kind::Definite; }
  bool operator==(const AvailableSpace&) const = default;
};

// A node's computed box.
struct Layout {
  Point<float> location;
  Size<float> size;
  // The extent of the node's content and its children's boxes, from its border-box origin.
  Size<float> content_size;
  Edges<float> padding;
  Edges<float> border;
  Edges<float> margin;
  bool operator==(const Layout&) const = default;
};

enum class Error : std::uint8_t {
  UnknownNode,          // an id that was never handed out, or from before a clear
  ChildIndexOutOfBounds,
  ChildHasParent,       // a node can have only one parent
  WouldCreateCycle,
  TooManyNodes,
  TooDeep,              // more nested levels than a computation lays out (MAX_DEPTH)
};

// The deepest tree a computation lays out. Trees deeper than a few hundred levels
// are laid out on a helper thread with a stack sized for them, while the caller waits.
inline constexpr std::uint32_t MAX_DEPTH = 100000;
std::string_view to_string(Error e);

enum class Rounding : std::uint8_t { Off, On };

// A borrowed callable: valid only while the callable it was made from lives.
template <class Signature>
class FunctionRef;

template <class R, class... Args>
class FunctionRef<R(Args...)> {
 public:
  template <class F>
    requires(!std::is_same_v<std::remove_cvref_t<F>, FunctionRef> && std::is_invocable_r_v<R, F&, Args...>)
  FunctionRef(F&& f)  // NOLINT: implicit by design
      : object_(const_cast<void*>(static_cast<const void*>(std::addressof(f)))),
        call_([](void* o, Args... args) -> R {
          return std::invoke(*static_cast<std::remove_reference_t<F>*>(o), std::forward<Args>(args)...);
        }) {}
  R operator()(Args... args) const { return call_(object_, std::forward<Args>(args)...); }

 private:
  void* object_;
  R (*call_)(void*, Args...);
};

// Sizes a childless node's content box: called with the node, its content-box
// size where already known, and the room available to its content box.
using MeasureFunction = FunctionRef<Size<float>(NodeId, Size<std::optional<float>>, Size<AvailableSpace>)>;

// What the last computation did, for tests and diagnostics.
struct ComputeStats {
  std::uint32_t nodes_computed = 0;  // distinct nodes laid out afresh (cache misses)
  std::uint32_t measure_calls = 0;
  std::uint32_t cache_hits = 0;
};

class Tree {
 public:
  Tree();
  ~Tree();
  Tree(Tree&&) noexcept;
  Tree& operator=(Tree&&) noexcept;

  void reserve(std::size_t nodes);
  std::size_t size() const;  // live nodes

  std::expected<NodeId, Error> new_leaf(Style style);
  std::expected<NodeId, Error> new_with_children(Style style, std::span<const NodeId> children);
  // Removes every node; every id handed out before becomes invalid.
  void clear();
  // Removes the node; it leaves its parent's children and its own children lose their parent.
  std::expected<void, Error> remove(NodeId node);

  bool contains(NodeId node) const;
  const Style& style(NodeId node) const;
  // Replaces the style and marks the node dirty.
  void set_style(NodeId node, Style style);
  // Drops the cached results of the node and its ancestors.
  void mark_dirty(NodeId node);
  // True from creation or `mark_dirty` until the node is next laid out.
  bool dirty(NodeId node) const;

  std::vector<NodeId> children(NodeId node) const;
  NodeId child_at(NodeId node, std::size_t index) const;
  std::size_t child_count(NodeId node) const;
  std::optional<NodeId> parent(NodeId node) const;
  std::expected<void, Error> add_child(NodeId parent, NodeId child);
  std::expected<void, Error> set_children(NodeId parent, std::span<const NodeId> children);
  std::expected<NodeId, Error> remove_child_at(NodeId parent, std::size_t index);

  // On from creation: `layout` then gives whole-pixel boxes.
  void set_rounding(Rounding rounding);

  // Lays out the subtree under `root` within the available space.
  std::expected<void, Error> compute_layout(NodeId root, Size<AvailableSpace> available, MeasureFunction measure);
  // The same; childless nodes get only what their style gives them.
  std::expected<void, Error> compute_layout(NodeId root, Size<AvailableSpace> available);

  // The last computed box (rounded when rounding is on).
  const Layout& layout(NodeId node) const;
  const Layout& unrounded_layout(NodeId node) const;
  const ComputeStats& last_stats() const;
  // Calls `f` for `root` and every descendant, in pre-order, with its box (rounded
  // when rounding is on) and its border box's position relative to `root`'s parent.
  // A node that is not displayed (display none) has no box: neither it nor anything
  // under it is visited.
  void visit(NodeId root, FunctionRef<void(NodeId, Point<float>, const Layout&)> f) const;

  // Which results a caller holds: the tree (an id no other tree in the process has),
  // the number of computations run so far, and a count that moves whenever the
  // nodes a computation reaches and shows change (children added, removed or
  // replaced, a node shown or hidden, `clear`).
  std::uint64_t id() const;
  std::uint32_t computations() const;
  std::uint64_t shape() const;
  // Like `visit`, after a computation of `root` that followed one of the same root
  // with the same shape and rounding on: visits only what the computation may have
  // moved or resized. `f` returns true when the node's position is not the one the
  // caller had for it; a node's descendants are visited when that is so or when
  // a rounded location or size below it changed in the computation. Changed
  // siblings are visited in no set order.
  void visit_changes(NodeId root, FunctionRef<bool(NodeId, Point<float>, const Layout&)> f) const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace layout

template <>
struct std::hash<layout::NodeId> {
  std::size_t operator()(layout::NodeId id) const noexcept {
    // The slot index sits in the low bits; mix so nearby ids spread over buckets.
    std::uint64_t x = id.value * 0x9E3779B97F4A7C15ull;
    return static_cast<std::size_t>(x ^ (x >> 32));
  }
};
