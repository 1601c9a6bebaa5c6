#pragma once
// Memoised subtrees: a view node may carry a memo (key, content hash, builder)
// instead of children. The frame keeps each key's subtree as last built, mounted
// and laid out, and copies it under the memo's placeholder while the key comes
// back with the same hash and the placeholder keeps its size.
//
// Per frame: `take_memo_builders` on the finished view, `lend_kept_rows` with what
// last frame's splice returned and last frame's tree, mount and layout, then
// `splice_frame_memos` with the loan when builders were taken; what it returns goes
// to the next frame. Only the main tree takes part; trees built between frames use
// `splice_memos`.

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

// What the main frame's splice returns for the next frame's mount: where its subtrees
// lie in the tree it spliced, that tree by the generation of its storage, and storage
// the next mount fills instead of that tree's.
struct KeptRows {
  std::uint64_t tree = 0;  // 0: none
  std::vector<KeptSubtree> subtrees;
  std::vector<MountedNode> spare;
};

// Last frame's node storage with its subtrees where they lie, from the mount to the
// splice; none when last frame's tree is not the one its rows were kept for.
struct RowLoan {
  std::vector<KeptSubtree> subtrees;
  std::vector<MountedNode> nodes;
  bool empty() const { return nodes.empty(); }
};

class MemoRegistry {
 public:
  MemoRegistry() = default;
  const std::unordered_map<std::uint64_t, MemoEntry>& entries() const { return entries_; }

 private:
  friend void splice_memos(Mounted&, quorbel_layout::ComputedLayout&, std::span<const MemoBuilder>,
                           MemoRegistry&, quorbel_text::Typesetter&);
  friend KeptRows splice_frame_memos(Mounted&, quorbel_layout::ComputedLayout&, std::span<const MemoBuilder>,
                                     MemoRegistry&, quorbel_text::Typesetter&, RowLoan);
  friend RowLoan lend_kept_rows(const MemoRegistry&, KeptRows, Mounted&);

  std::unordered_map<std::uint64_t, MemoEntry> entries_;
  std::unordered_set<std::uint64_t> seen_;
  std::uint64_t builds_ = 0;
  // The storage generation of the last tree spliced, of whichever window or cache.
  std::uint64_t last_spliced_ = 0;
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

// Before the main frame's mount: when `last` is the tree `kept` was returned for and
// the registry spliced no other tree since, its node storage is lent with the spliced
// subtrees where they lie, and `last` gets the spare storage to mount into. Anything
// else lends nothing and leaves `last` as it is.
RowLoan lend_kept_rows(const MemoRegistry& registry, KeptRows kept, Mounted& last);

// The main frame's splice, as `splice_memos`; but when every subtree is unchanged
// since the lent tree and lands where it lay there, the new tree's nodes are moved
// around the lent subtrees instead of the subtrees being copied into the new tree.
// Returns where the subtrees lie, for the next frame.
[[nodiscard]] KeptRows splice_frame_memos(Mounted& mounted, quorbel_layout::ComputedLayout& layout,
                                          std::span<const MemoBuilder> builders, MemoRegistry& registry,
                                          quorbel_text::Typesetter& typesetter, RowLoan loan);

}  // namespace quorbel_compositor::render::memo
