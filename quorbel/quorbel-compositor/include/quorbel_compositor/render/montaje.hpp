#pragma once
// Mounting: a view tree becomes the flat mounted list and one layout node per view node.

#include <optional>
#include <span>
#include <vector>

#include "quorbel_compositor/mounted.hpp"
#include "quorbel_layout/layout_tree.hpp"

namespace quorbel_compositor::render::montaje {

// Mounts `view` fresh into `tree` (whose existing nodes stay as they are).
Mounted mount(quorbel_layout::LayoutTree& tree, ViewNode&& view);

// Where a mount writes. `nodes` from `used` on may hold last frame's nodes: each is
// overwritten in place (every field), and what is left past the last node is
// dropped. With `measures_deferred` the mount leaves `text_measures` alone and the
// caller brings each entry up to date (`refresh_measure`). With `measure_sigs`, each
// node's measure signature (`retenido::measure_sig_sized`) is written at its index
// as it is mounted, while its fields are at hand. With `styles`, each node's shared
// style is kept at its index; when the mount reuses engine nodes, the list holds the
// style each engine node was given, and a node whose style is that same one is not
// compared.
struct MountInto {
  std::vector<MountedNode>& nodes;
  TextMeasureMap& text_measures;
  IntrinsicSizeMap& intrinsic_sizes;
  std::size_t used = 0;
  bool measures_deferred = false;
  std::vector<std::optional<std::uint64_t>>* measure_sigs = nullptr;
  std::vector<std::shared_ptr<const layout::Style>>* styles = nullptr;
};

// Brings the measurement entry of a mounted node up to date: its text's, or none.
void refresh_measure(TextMeasureMap& text_measures, const MountedNode& node);

// Mounts one node and its subtree into `out`; returns the node's layout id. With
// `recycled` (one id per mounted node, in pre-order, for a tree of the same shape)
// the nodes keep those engine nodes: a changed style replaces the stored one and
// dirties the node and its ancestors, an equal one touches nothing. `scratch` holds
// the child ids of the nodes being mounted. The view tree is left emptied.
layout::NodeId mount_recursive(quorbel_layout::LayoutTree& tree, ViewNode&& view, MountInto& out,
                               std::optional<std::span<const layout::NodeId>> recycled,
                               std::vector<layout::NodeId>& scratch);

}  // namespace quorbel_compositor::render::montaje
