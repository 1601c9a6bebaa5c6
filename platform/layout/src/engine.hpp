#pragma once
// Internals shared by the layout algorithms: node storage, the per-node cache,
// the call protocol between a container and its children, and style resolution.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <type_traits>
#include <vector>

#include "layout/tree.hpp"

namespace layout::detail {

using OptF = std::optional<float>;
inline constexpr float INF = std::numeric_limits<float>::infinity();
inline constexpr std::uint32_t NONE = 0xffffffffu;
// How far ahead the walks over the tree ask for what they read next.
inline constexpr std::size_t PREFETCH_AHEAD = 8;

// An absent length stored as NaN (no layout length is ever NaN), and back.
inline float pack(OptF v) {
  return v ? *v : std::numeric_limits<float>::quiet_NaN();
}
inline OptF unpack(float v) {
  return std::isnan(v) ? OptF{} : OptF{v};
}

// PerformLayout places the node's children (and so its whole subtree);
// ComputeSize only answers the node's size.
enum class RunMode : std::uint8_t { PerformLayout, ComputeSize };
// ContentSize ignores the node's own size, min and max properties: the size of its content.
enum class SizingMode : std::uint8_t { InherentSize, ContentSize };

struct Input {
  RunMode run_mode = RunMode::PerformLayout;
  SizingMode sizing_mode = SizingMode::InherentSize;
  Size<OptF> known;        // border box, fixed by the parent
  Size<OptF> parent_size;  // the containing block, for percentages
  Size<AvailableSpace> available;  // room for the node's margin box
  // The known height came from the content of a container whose own height is
  // not definite (a flex item's flexed or content-sized height there): it sizes
  // the node, but percentages inside it treat it as auto, as CSS does.
  bool height_indefinite = false;
};

struct Output {
  Size<float> size;
  Size<float> content_size;
  OptF baseline;  // first baseline from the border-box top; only from PerformLayout
};

// One cached result, packed: an absent length is stored as NaN (no layout
// length is ever NaN), so that a node's cache stays a few cache lines.
struct CacheEntry {
  float known_w = 0, known_h = 0, parent_w = 0, parent_h = 0, avail_w = 0, avail_h = 0;
  AvailableSpace::Kind avail_w_kind = AvailableSpace::Kind::MaxContent;
  AvailableSpace::Kind avail_h_kind = AvailableSpace::Kind::MaxContent;
  SizingMode sizing_mode = SizingMode::InherentSize;
  bool height_indefinite = false;
  bool valid = false;
  Size<float> size;
  Size<float> content_size;
  float baseline = 0;

  // `parent_matters`: the node's own style has percentages, the only thing the
  // parent's size changes in a node's result.
  bool matches(const Input& in, bool parent_matters) const;
  void set(const Input& in, const Output& out);
  Output output() const;
};

struct Cache {
  static constexpr std::size_t SLOTS = 4;
  CacheEntry final_layout;  // the last PerformLayout: the children's boxes belong to it
  std::array<CacheEntry, SLOTS> sizes;
  std::uint8_t next = 0;

  std::optional<Output> find(const Input& in, bool parent_matters) const;
  void store(const Input& in, const Output& out);
  void clear();
};

// What a flex container kept of its items from its last layout (flexbox.cpp).
struct FlexMemo;
struct FlexMemoFree {
  void operator()(FlexMemo* memo) const;
};
// The child's results were dropped since the container last laid it out.
void note_dirty_item(FlexMemo& memo, std::uint32_t child);

// A node's topology and flags; its style, cache and boxes live in arrays of
// their own so that the passes over every node touch only what they need.
struct Node {
  // What a relayout and the rounding pass read of every node they reach, in
  // the first cache line.
  std::uint64_t results = 0;  // see below
  std::uint32_t parent = NONE;
  bool refers_to_parent = false;  // the style has percentages of the containing block
  // A box in the subtree (its own included) changed since the rounding pass last
  // saw the node. Set on every node from here to the root, so the pass finds it.
  bool changed = true;
  bool hidden = false;       // display none (mirrors the style)
  bool out_of_flow = false;  // absolutely positioned (mirrors the style)
  // The computation whose rounding last changed a rounded location or size below
  // the node: what `visit_changes` goes down for.
  std::uint32_t rounded_epoch = 0;
  // The computation whose rounding last changed the node's own rounded location or size.
  std::uint32_t rect_epoch = 0;
  // The absolute unrounded position the node's rounded boxes were made from.
  double round_x = std::numeric_limits<double>::quiet_NaN();
  double round_y = std::numeric_limits<double>::quiet_NaN();
  std::vector<std::uint32_t> children;
  bool placed_valid = false;
  bool listed = false;  // in its parent's `placed`
  bool alive = false;
  bool dirty = true;
  std::uint32_t placed_epoch = 0;
  // The computation whose rounding went over all the node's children.
  std::uint32_t round_all_epoch = 0;
  // The children placed anew, or with a changed box below them, since the
  // rounding pass last saw this node: all it must look at again while the node
  // itself stays where it was. Complete only while `placed_valid`; kept after
  // the pass (of computation `placed_epoch`) for `visit_changes`.
  std::vector<std::uint32_t> placed;

  std::uint32_t generation = 0;
  std::uint32_t stamp = 0;  // the computation in which it was last counted as laid out
  std::uint32_t height = 1;  // levels in the subtree, the node's own included
  std::uint32_t index = 0;   // the node's place among its parent's children
  // Stamps no other node or moment shares: `results` is taken anew whenever the
  // cache is dropped, `style` whenever the style is replaced, `kids` whenever
  // the list of children changes.
  std::uint64_t style = 0;
  std::uint64_t kids = 0;
  std::unique_ptr<FlexMemo, FlexMemoFree> flex_memo;

  void mirror(const Style& st) {
    hidden = st.display == Display::None;
    out_of_flow = st.position == Position::Absolute;
  }
};

struct Boxes {
  Layout unrounded;
  Layout rounded;
};

struct Engine {
  std::vector<Node> nodes;
  std::vector<Style> styles;  // by slot, like `caches` and `boxes`
  std::vector<Cache> caches;
  std::vector<Boxes> boxes;
  std::vector<std::uint32_t> free_slots;
  Rounding rounding = Rounding::On;
  std::size_t live = 0;

  // Advanced by every change of which nodes a computation reaches and shows.
  std::uint64_t shape = 0;
  std::uint64_t last_stamp = 0;
  std::uint64_t new_stamp() { return ++last_stamp; }
  // Drops the node's cached results.
  void forget(std::uint32_t node) {
    caches[node].clear();
    nodes[node].results = new_stamp();
  }
  // Storage the walks over the tree reuse from call to call.
  struct Walk {
    std::uint32_t node;
    double parent_x, parent_y;    // unrounded absolute position of the parent
    double parent_rx, parent_ry;  // rounded absolute position of the parent
  };
  std::vector<Walk> walk;
  mutable std::vector<std::pair<std::uint32_t, Point<float>>> visit_walk;

  // Asks for the node and boxes of the entry `ahead` places below the top of a
  // walk's stack: a walk over many siblings then finds them in the cache.
  template <class Entry>
  void prefetch(const std::vector<Entry>& stack, std::size_t ahead) const {
    if (stack.size() < ahead) return;
    std::uint32_t n;
    if constexpr (std::is_same_v<Entry, Walk>)
      n = stack[stack.size() - ahead].node;
    else
      n = stack[stack.size() - ahead].first;
    __builtin_prefetch(&nodes[n]);
    __builtin_prefetch(&boxes[n]);
    __builtin_prefetch(reinterpret_cast<const char*>(&boxes[n]) + 64);
  }

  // The root of the last computation, and a count of the times it changed: a
  // computation of another root may have laid out any node afresh.
  std::uint64_t last_root = ~std::uint64_t{0};  // its id
  std::uint64_t root_changes = 0;

  // Valid during one computation.
  const MeasureFunction* measure = nullptr;
  ComputeStats stats;
  std::uint32_t epoch = 0;

  NodeId id_of(std::uint32_t index) const {
    return NodeId{(static_cast<std::uint64_t>(nodes[index].generation) << 32) | index};
  }
  // The slot of a live id, or NONE.
  std::uint32_t find(NodeId id) const;
  // The slot of a live id; stops the program for an unknown one.
  std::uint32_t slot(NodeId id) const;

  Output compute(std::uint32_t node, const Input& in);
  // Places a child: its border box at `location` within its parent's border box.
  void set_location(std::uint32_t node, Point<float> location) {
    Point<float>& at = boxes[node].unrounded.location;
    if (at.x == location.x && at.y == location.y) return;
    at = location;
    // Only where the node sits changed, not what it holds: the rounding pass
    // reaches it through its parent and tells by its position whether it must
    // round it again.
    list_placed(node);
    note_change(nodes[node].parent);
  }
  // The node's box changed: flags it and its ancestors for the rounding pass.
  void note_change(std::uint32_t node) {
    // (Also for NONE: the root's own place needs no flag, the pass starts there.)
    for (std::uint32_t n = node; n != NONE && !nodes[n].changed; n = nodes[n].parent) {
      nodes[n].changed = true;
      list_placed(n);
    }
  }
  // Puts the node in its parent's `placed`.
  void list_placed(std::uint32_t node) {
    Node& nd = nodes[node];
    if (nd.parent == NONE) return;
    Node& p = nodes[nd.parent];
    // (An incomplete list is not kept: the rounding pass goes over every child.)
    if (!p.placed_valid) return;
    if (p.placed_epoch != 0) {
      // The list the last rounding pass went over: a new one starts.
      for (std::uint32_t c : p.placed) nodes[c].listed = false;
      p.placed.clear();
      p.placed_epoch = 0;
    }
    if (nd.listed) return;
    nd.listed = true;
    p.placed.push_back(node);
  }
  // Before the node's children change: its `placed` no longer tells what moved.
  void drop_placed(std::uint32_t node) {
    Node& nd = nodes[node];
    for (std::uint32_t c : nd.placed) {
      if (nodes[c].parent == node) nodes[c].listed = false;
    }
    nd.placed.clear();
    nd.placed_epoch = 0;
    nd.placed_valid = false;
  }
  // The node's children changed (`drop_placed` went first).
  void note_shape(std::uint32_t node) {
    ++shape;
    nodes[node].kids = new_stamp();
    note_change(node);
  }
  // Numbers the node's children from `from` on.
  void renumber(std::uint32_t node, std::size_t from = 0) {
    const auto& kids = nodes[node].children;
    for (std::size_t i = from; i < kids.size(); ++i) nodes[kids[i]].index = static_cast<std::uint32_t>(i);
  }
  // Zero boxes for a subtree that is not displayed.
  void hide(std::uint32_t node);
  void mark_dirty(std::uint32_t node);
  // Recomputes the subtree height of `node` and, while it changes, of its ancestors.
  void update_height(std::uint32_t node);
};

// Whether the node's own size depends on its containing block beyond what its
// parent passes as known and available sizes.
bool refers_to_parent(const Style& st);

Output compute_leaf(Engine& e, std::uint32_t node, const Input& in);
Output compute_flexbox(Engine& e, std::uint32_t node, const Input& in);
Output compute_grid(Engine& e, std::uint32_t node, const Input& in);

// ---- Style resolution ----

struct Box {
  Edges<float> margin;  // auto margins resolve to 0 here
  Edges<bool> margin_auto;
  Edges<float> padding;
  Edges<float> border;
  Edges<float> inset;  // padding + border + scrollbar gutters: border box to content box

  float inset_w() const { return inset.left + inset.right; }
  float inset_h() const { return inset.top + inset.bottom; }
  float margin_w() const { return margin.left + margin.right; }
  float margin_h() const { return margin.top + margin.bottom; }
};
// Percentages of margins, padding and borders refer to the containing block's width.
Box resolve_box(const Style& st, OptF reference_width);

struct Sizes {
  Size<OptF> size;  // border boxes
  Size<OptF> min;
  Size<OptF> max;
};
Sizes resolve_sizes(const Style& st, Size<OptF> reference, const Box& box);
// Fills the missing axis from the other through the aspect ratio (border boxes).
Size<OptF> apply_aspect_ratio(Size<OptF> s, OptF ratio, const Style& st, const Box& box);
// The min and max sizes with the other axis's limits carried over through the aspect
// ratio, along each axis whose size property is auto: a max-height caps a width that
// the ratio ties to the height. The axis's own limits bound what is carried over.
Sizes with_transferred_limits(const Sizes& s, const Style& st, const Box& box);

// A node's own box and what its parent and style fix of its size before its
// content is looked at (InherentSize applies the style's sizes, clamped, and the
// aspect ratio; ContentSize takes only what the parent fixed).
struct OwnSize {
  Box box;
  Sizes sizes;         // empty in ContentSize mode
  Size<OptF> known;    // border box
  Size<OptF> inner;    // content box, where known
};
OwnSize resolve_own_size(const Style& st, const Input& in);
// A size-only request whose size is already fixed needs no look at the content.
std::optional<Output> fixed_size(const OwnSize& own, const Input& in);

// The children that take part in the container's flow: displayed and not
// absolutely positioned. Hidden children get zero boxes when laying out.
template <class Visit>
void for_each_in_flow_child(Engine& e, std::uint32_t node, RunMode mode, Visit visit);

// Lays out the container's absolutely positioned children and widens `content`
// to cover them. Each child's containing block starts as the padding box;
// `narrow(style, origin, size)` may change it (a grid area), and
// `static_position(style, outer size, origin)` places a child whose insets are auto.
template <class Narrow, class StaticPosition>
void layout_absolute_children(Engine& e, std::uint32_t node, const Box& box, Size<float> size,
                              Size<float>& content, Narrow narrow, StaticPosition static_position);

inline float clamp_opt(float v, OptF min, OptF max) {
  if (max && v > *max) v = *max;
  if (min && v < *min) v = *min;  // min wins over max
  return v;
}
inline OptF clamp_opt(OptF v, OptF min, OptF max) {
  if (!v) return v;
  return clamp_opt(*v, min, max);
}
inline float sub_or_zero(float a, float b) { return a > b ? a - b : 0.0f; }

// Room for a child's margin box once the parent's inset is taken off.
AvailableSpace shrink_available(AvailableSpace a, float by);

bool is_scroll_container(Overflow o);

// Relative positioning: the offset from the inset properties.
Point<float> relative_offset(const Style& st, Size<OptF> reference);

// Lays out an absolutely positioned child against the containing block (the
// parent's padding box at `cb_origin` of size `cb_size`, in the parent's border
// box); `static_position` gives, for the child's margin-box size, where its
// margin box would sit with all insets auto.
void layout_absolute_child(Engine& e, std::uint32_t child, Point<float> cb_origin, Size<float> cb_size,
                           FunctionRef<Point<float>(Size<float>)> static_position);

template <class T>
T& main_of(Size<T>& s, bool row) {
  return row ? s.width : s.height;
}
template <class T>
T& cross_of(Size<T>& s, bool row) {
  return row ? s.height : s.width;
}
template <class T>
const T& main_of(const Size<T>& s, bool row) {
  return row ? s.width : s.height;
}
template <class T>
const T& cross_of(const Size<T>& s, bool row) {
  return row ? s.height : s.width;
}

template <class Visit>
void for_each_in_flow_child(Engine& e, std::uint32_t node, RunMode mode, Visit visit) {
  for (std::uint32_t c : e.nodes[node].children) {
    const Node& k = e.nodes[c];
    if (k.hidden) {
      if (mode == RunMode::PerformLayout) e.hide(c);
      continue;
    }
    if (!k.out_of_flow) visit(c, e.styles[c]);
  }
}

template <class Narrow, class StaticPosition>
void layout_absolute_children(Engine& e, std::uint32_t node, const Box& box, Size<float> size,
                              Size<float>& content, Narrow narrow, StaticPosition static_position) {
  for (std::uint32_t c : e.nodes[node].children) {
    if (e.nodes[c].hidden || !e.nodes[c].out_of_flow) continue;
    const Style& cs = e.styles[c];
    Point<float> origin{box.border.left, box.border.top};
    Size<float> cb{sub_or_zero(size.width, box.border.left + box.border.right),
                   sub_or_zero(size.height, box.border.top + box.border.bottom)};
    narrow(cs, origin, cb);
    auto place = [&](Size<float> outer) { return static_position(cs, outer, origin); };
    layout_absolute_child(e, c, origin, cb, place);
    const Layout& l = e.boxes[c].unrounded;
    content.width = std::max(content.width, l.location.x + l.size.width);
    content.height = std::max(content.height, l.location.y + l.size.height);
  }
}

}  // namespace layout::detail
