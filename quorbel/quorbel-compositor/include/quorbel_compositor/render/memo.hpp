#pragma once
// Memoised subtrees: a view node may carry a memo (key, content hash, builder)
// instead of children. The frame keeps each key's subtree as last built, mounted
// and laid out, and copies it under the memo's placeholder while the key comes
// back with the same hash and the placeholder keeps its size.
//
// Per frame: `take_memo_builders` on the finished view, `keep_spliced` on last
// frame's tree, mount and layout, then `splice_frame_memos` when builders were taken.
// Only the main tree takes part; trees built between frames use `splice_memos`.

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
  std::vector<std::size_t> marked;          // the marked nodes' indices in `nodes` (never the root)
  std::uint64_t hash = 0;
  std::array<float, 2> size{};  // the placeholder size laid out for
  std::uint64_t build = 0;      // which build of the registry this is
  // No node a frame writes to (keyed animations, heroes): a spliced copy stays equal
  // to `nodes` from frame to frame.
  bool frame_fixed = false;
};

// The first spliced node's layout id; later ones count down from it.
inline constexpr std::uint64_t FIRST_SPLICED_ID = 0xffffffffffffffffull;

// Where the main frame's splice left one subtree: nodes [first, first + count).
struct KeptSubtree {
  std::uint64_t key = 0;
  std::uint64_t build = 0;
  std::size_t first = 0;
  std::size_t count = 0;
};

class MemoRegistry {
 public:
  MemoRegistry() = default;
  const std::unordered_map<std::uint64_t, MemoEntry>& entries() const { return entries_; }

 private:
  friend void splice_memos(Mounted&, quorbel_layout::ComputedLayout&, std::span<const MemoBuilder>,
                           MemoRegistry&, quorbel_text::Typesetter&);
  friend void splice_frame_memos(Mounted&, quorbel_layout::ComputedLayout&, std::span<const MemoBuilder>,
                                 MemoRegistry&, quorbel_text::Typesetter&);
  friend void keep_spliced(MemoRegistry&, Mounted&);

  std::unordered_map<std::uint64_t, MemoEntry> entries_;
  std::unordered_set<std::uint64_t> seen_;
  std::uint64_t builds_ = 0;
  // The main frame's last tree, by its storage and size, and its spliced subtrees.
  std::vector<KeptSubtree> kept_;
  const MountedNode* kept_data_ = nullptr;
  std::size_t kept_size_ = 0;
  // Last frame's node storage, its subtrees in place, from `keep_spliced` to the splice.
  std::vector<MountedNode> lent_;
  // The storage the mount got instead, handed back to the next one.
  std::vector<MountedNode> spare_;
};

// Appends one builder per memo node (pre-order) that still holds its builder, and
// takes the builders out of the tree; key and hash stay in place.
void take_memo_builders(ViewNode& view, std::vector<MemoBuilder>& out);
// The same over a walk of `view` (only nodes with a rare record can be memo nodes).
void take_memo_builders(ViewNode& view, const ViewWalk& walk, std::vector<MemoBuilder>& out);

// Fills every builder's placeholder in `mounted` with its cached or freshly built
// subtree, its rectangles written into `layout` under ids no layout tree hands out,
// and lists the tree's marked nodes (the subtrees bring theirs from when they were built).
// Entries whose key was not handed in are dropped. For trees other than the main
// frame's: the subtrees are copied, and the main frame's next splice copies too.
void splice_memos(Mounted& mounted, quorbel_layout::ComputedLayout& layout,
                  std::span<const MemoBuilder> builders, MemoRegistry& registry,
                  quorbel_text::Typesetter& typesetter);

// Before the main frame's mount: when `last` is the tree the main frame's splice
// made, its node storage is kept with the spliced subtrees where they lie, and `last`
// gets spare storage to mount into. Anything else leaves `last` as it is.
void keep_spliced(MemoRegistry& registry, Mounted& last);

// The main frame's splice, as `splice_memos`; but when every subtree is unchanged
// since the kept tree and lands where it lay there, the new tree's nodes are moved
// around the kept subtrees instead of the subtrees being copied into the new tree.
void splice_frame_memos(Mounted& mounted, quorbel_layout::ComputedLayout& layout,
                        std::span<const MemoBuilder> builders, MemoRegistry& registry,
                        quorbel_text::Typesetter& typesetter);

}  // namespace quorbel_compositor::render::memo
