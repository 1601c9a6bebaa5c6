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

// Mounts one node and its subtree, appending to `nodes` and the two maps; returns
// the node's layout id. With `recycled` (one id per mounted node, in pre-order,
// for a tree of the same shape) the nodes keep those engine nodes: a changed style
// replaces the stored one and dirties the node and its ancestors, an equal one
// touches nothing. `scratch` holds the child ids of the nodes being mounted.
layout::NodeId mount_recursive(quorbel_layout::LayoutTree& tree, ViewNode&& view, std::vector<MountedNode>& nodes,
                               TextMeasureMap& text_measures, IntrinsicSizeMap& intrinsic_sizes,
                               std::optional<std::span<const layout::NodeId>> recycled,
                               std::vector<layout::NodeId>& scratch);

}  // namespace quorbel_compositor::render::montaje
