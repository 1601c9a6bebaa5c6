#pragma once
// The mounted tree: the flat, pre-order list of nodes every stage after mounting
// walks, with the layout nodes and measurement entries of the frame.
//
// Each node records `subtree_end`, one past its last descendant: a walk skips a
// subtree by jumping there. Fields carried over from the view node keep its
// names, types and defaults; handlers and painters are the same shared closures.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "layout/tree.hpp"
#include "quorbel_compositor/heap_optional.hpp"
#include "quorbel_compositor/view_node.hpp"
#include "scene/scene.hpp"

namespace quorbel_compositor {

// What measuring needs of a node's text, copied at mount (colour and runs are not).
struct TextMeasure {
  std::optional<std::size_t> max_lines;
  std::string text;
  std::string font_features;
  std::string font_variations;
  std::optional<std::string> family;
  std::shared_ptr<const std::vector<quorbel_text::TextSpan>> spans;
  float size = 14.0f;
  float line_height = 1.2f;
  float weight = 400.0f;
  float letter_spacing = 0.0f;
  float word_spacing = 0.0f;
  float stretch = 100.0f;
  bool italic = false;
  bool ellipsis = false;
  bool underline = false;
  bool strikethrough = false;
  bool no_wrap = false;
  bool break_anywhere = false;
  TextAlign align = TextAlign::Start;

  static TextMeasure of(const TextSpec& spec);
};

struct IntrinsicSize {
  float width = 0.0f;
  float height = 0.0f;
};

using TextMeasureMap = std::unordered_map<layout::NodeId, TextMeasure>;
using IntrinsicSizeMap = std::unordered_map<layout::NodeId, IntrinsicSize>;

// The fields of a view node's rare record (rare_fields.hpp). Most nodes have none, so
// they are kept apart from the node: a walk over a large tree then reads each node's
// first lines.
struct MountedRare {
#define QUORBEL_RARE_DECLARE(name, type, held, initial, uses) MountedSlot<Held::held, type> name = initial;
  QUORBEL_RARE_FIELDS(QUORBEL_RARE_DECLARE)
#undef QUORBEL_RARE_DECLARE

  // Every field at its default: what a node without a rare record reads.
  static const MountedRare& none();
};

// Every stage walks all nodes, so a node holds the fields that most nodes have or
// that a walk reads of each node, and large values few nodes have are kept on the
// heap (`HeapOptional`, and the rare record): the list stays small enough to walk
// through the caches.
struct MountedNode {
  // The mount's own.
  layout::NodeId layout_id;               // its rectangle is looked up with it
  std::size_t subtree_end = 0;            // one past the index of its last descendant
  std::optional<std::uint64_t> memo_key;  // the memo's key when the view node had one
  bool has_layout_builder = false;        // the view node had a size-dependent builder

  // What most nodes have, and what every walk looks at.
  bool over_layer = false;
  bool clip = false;
  std::optional<CursorKind> cursor;
  std::optional<float> alpha;
  double corner_radius = 0.0;
  std::optional<scene::Color> background;
  std::optional<scene::Color> hover_background;
  std::optional<std::uint64_t> selectable;
  std::optional<std::uint64_t> repaint_boundary;
  Painter paint_with;
  MsgOpt on_click;
  // None at mount; the keyed animations record an exit ghost here.
  HeapOptional<scene::Scene> underlay;
  HeapOptional<AnimSpec> anim;
  // The rare record's fields; none when the view node had no rare record.
  HeapOptional<MountedRare> rare;
  StockedOptional<SemanticsSpec> semantics;
  StockedOptional<TextSpec> text;

  // The rare fields to read: the record's, or every field at its default.
  const MountedRare& rare_fields() const { return rare ? *rare : MountedRare::none(); }
  // The rare record, created with every field at its default on first use.
  MountedRare& rare_mut() { return rare ? *rare : rare.emplace(); }
};

// A node that a pass after layout looks for: keyed animations, over layers, and the
// rare fields listed as marked (heroes, GPU and over painters, backdrop blurs, effects).
inline bool is_marked(const MountedNode& n) {
  return n.anim || n.over_layer || (n.rare && rare_field::any_set<rare_field::MARKED>(*n.rare));
}

// Which making of node storage a tree holds. Every producer of mounted storage (the
// mount, the incremental mount, the memo splices) gives its tree a new one; a copy is
// storage of its own and holds none, and so does a tree moved from.
class StorageGeneration {
 public:
  StorageGeneration() = default;
  StorageGeneration(const StorageGeneration&) {}
  StorageGeneration& operator=(const StorageGeneration&) {
    value_ = 0;
    return *this;
  }
  StorageGeneration(StorageGeneration&& other) noexcept : value_(std::exchange(other.value_, 0)) {}
  StorageGeneration& operator=(StorageGeneration&& other) noexcept {
    value_ = std::exchange(other.value_, 0);
    return *this;
  }
  ~StorageGeneration() = default;

  // Takes the next value of the process-wide counter.
  void advance();
  // 0: none.
  std::uint64_t value() const { return value_; }

 private:
  std::uint64_t value_ = 0;
};

struct Mounted {
  std::vector<MountedNode> nodes;  // pre-order
  TextMeasureMap text_measures;    // one per measured text node
  // The layout tree whose node ids key `text_measures` (its engine's id; 0: none).
  std::uint64_t measures_tree = 0;
  IntrinsicSizeMap intrinsic_sizes;  // one per childless node with an intrinsic size
  layout::NodeId root;
  // The marked nodes' indices, in order, once the tree is final for the frame (after
  // its memo splice); none when not taken, and the passes then look at every node.
  std::optional<std::vector<std::size_t>> marked;
  StorageGeneration generation;  // of `nodes`
};

// Lists the marked nodes of the whole tree.
void list_marked(Mounted& mounted);
// Appends the indices of the marked nodes in [from, to) to `out`.
void append_marked(std::span<const MountedNode> nodes, std::size_t from, std::size_t to,
                   std::vector<std::size_t>& out);
// The tree's marked list, or null when it has none.
inline const std::vector<std::size_t>* marked_of(const Mounted& mounted) {
  return mounted.marked ? &*mounted.marked : nullptr;
}

// Calls `f` with each index of `listed` below `count`, or with every index below
// `count` when there is no list.
template <class F>
void for_each_listed(std::size_t count, const std::vector<std::size_t>* listed, F&& f) {
  if (listed) {
    for (const std::size_t i : *listed) {
      if (i < count) f(i);
    }
    return;
  }
  for (std::size_t i = 0; i < count; ++i) f(i);
}

}  // namespace quorbel_compositor
