#pragma once
// The retained remount of the main view: while the tree keeps its shape, last
// frame's layout nodes are reused and only nodes whose style or measured text
// changed are dirtied, so the layout engine's caches serve everything else.

#include <cstdint>
#include <optional>
#include <vector>

#include "quorbel_compositor/mounted.hpp"
#include "quorbel_layout/layout_tree.hpp"

namespace quorbel_compositor::render::retenido {

// What the window keeps between frames.
struct RetainedLayout {
  std::vector<layout::NodeId> layout_ids;  // of every mounted node, pre-order
  std::vector<std::uint32_t> structure;    // child count of every view node, pre-order
  std::vector<std::optional<std::uint64_t>> measure_sigs;
  // The style each mounted node's engine node holds, pre-order (null: the default).
  std::vector<std::shared_ptr<const layout::Style>> styles;
  std::vector<std::uint32_t> spare_structure;
  std::vector<std::optional<std::uint64_t>> spare_measure_sigs;
  std::vector<layout::NodeId> scratch;
  layout::NodeId root;
};

struct RetainedMount {
  Mounted mounted;
  RetainedLayout retained;
  bool reused = false;  // last frame's layout nodes were kept
};

// Mounts `view`, reusing last frame's layout nodes when the shape is unchanged;
// `last_mounted`, when given, lends its storage. A node is dirtied when its style,
// its measure signature or its intrinsic size changed.
RetainedMount mount_incremental_reciclando(quorbel_layout::LayoutTree& tree, ViewNode&& view,
                                           std::optional<RetainedLayout> last,
                                           std::optional<Mounted> last_mounted);
// The same with the view's shape already taken (`ViewWalk::structure`).
RetainedMount mount_incremental_reciclando(quorbel_layout::LayoutTree& tree, ViewNode&& view,
                                           std::vector<std::uint32_t>&& structure,
                                           std::optional<RetainedLayout> last,
                                           std::optional<Mounted> last_mounted);

// Appends the tree's structure signature: its child counts in pre-order. A memo
// node counts as a leaf of its own kind, since its children are never mounted.
void view_child_counts(const ViewNode& view, std::vector<std::uint32_t>& out);

// 0 for a node without text or with coloured runs; none (never equal) with spans;
// otherwise a hash of everything that changes the text's measured size.
std::optional<std::uint64_t> measure_sig_of(const MountedNode& node);

// The signature with the intrinsic size of a leaf sized by it folded in: such a leaf
// must be measured again when it changes, like a text whose words change.
std::optional<std::uint64_t> measure_sig_sized(const MountedNode& node, const std::optional<IntrinsicSize>& intrinsic);

// The new signatures become the retained ones; the old ones become spare storage.
void intercambiar_retenido(RetainedLayout& retained, std::vector<std::uint32_t>&& structure,
                           std::vector<std::optional<std::uint64_t>>&& measure_sigs);

}  // namespace quorbel_compositor::render::retenido
