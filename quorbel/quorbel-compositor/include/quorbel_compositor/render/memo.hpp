#pragma once
// Memoised subtrees: a view node may carry a memo (key, content hash, builder)
// instead of children. The frame keeps each key's subtree as last built, mounted
// and laid out, and copies it under the memo's placeholder while the key comes
// back with the same hash and the placeholder keeps its size.
//
// Per frame: `take_memo_builders` on the finished view, mount and layout, then
// `splice_memos` when builders were taken. Only the main tree takes part.

#include <array>
#include <cstdint>
#include <span>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "layout/style.hpp"
#include "quorbel_compositor/mounted.hpp"
#include "quorbel_compositor/view_walk.hpp"
#include "quorbel_layout/layout_tree.hpp"

namespace quorbel_text {
class Typesetter;
}

namespace quorbel_compositor::render::memo {

// A builder taken out of the view tree, with what the memo node carried.
struct MemoBuilder {
  NodeBuilder builder;
  std::uint64_t key = 0;
  std::uint64_t hash = 0;
  layout::Style style;
  MemoContent content = MemoContent::Subtree;
};

struct MemoEntry {
  quorbel_layout::LayoutTree layout;  // kept so that a rebuild reuses it
  // Pre-order; node 0 is the memo root, whose place the placeholder takes.
  // `subtree_end` values count from this list's start.
  std::vector<MountedNode> nodes;
  std::vector<std::array<float, 4>> rects;  // x, y, w, h relative to the root's origin
  std::uint64_t hash = 0;
  std::array<float, 2> size{};  // the placeholder size laid out for
};

// The first spliced node's layout id; later ones count down from it.
inline constexpr std::uint64_t PRIMER_ID_EMPALMADO = 0xffffffffffffffffull;

class MemoRegistry {
 public:
  MemoRegistry() = default;
  const std::unordered_map<std::uint64_t, MemoEntry>& entries() const { return entries_; }

 private:
  friend void splice_memos(Mounted&, quorbel_layout::ComputedLayout&, std::span<const MemoBuilder>,
                           MemoRegistry&, quorbel_text::Typesetter&);
  std::unordered_map<std::uint64_t, MemoEntry> entries_;
  std::unordered_set<std::uint64_t> seen_;
};

// Appends one builder per memo node (pre-order) that still holds its builder, and
// takes the builders out of the tree; key and hash stay in place.
void take_memo_builders(ViewNode& view, std::vector<MemoBuilder>& out);
// The same over a walk of `view` (only nodes with a rare record can be memo nodes).
void take_memo_builders(ViewNode& view, const ViewWalk& walk, std::vector<MemoBuilder>& out);

// Fills every builder's placeholder in `mounted` with its cached or freshly built
// subtree, its rectangles written into `layout` under ids no layout tree hands out.
// Entries whose key was not handed in are dropped.
void splice_memos(Mounted& mounted, quorbel_layout::ComputedLayout& layout,
                  std::span<const MemoBuilder> builders, MemoRegistry& registry,
                  quorbel_text::Typesetter& typesetter);

}  // namespace quorbel_compositor::render::memo
