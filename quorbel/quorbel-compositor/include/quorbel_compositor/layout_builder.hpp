#pragma once
// Size-dependent builders: nodes whose content is built for the size they get.
// A frame with such nodes is laid out once as it is; each builder node's
// rectangle is read, the view is built again and every builder is called with
// its node's size, its result replacing the node's children.

#include <cstddef>
#include <vector>

#include "layout/tree.hpp"
#include "quorbel_compositor/mounted.hpp"
#include "quorbel_compositor/render/medicion.hpp"
#include "quorbel_compositor/view_walk.hpp"
#include "quorbel_layout/layout_tree.hpp"

namespace quorbel_compositor::layout_builder {

// (width, height) of each builder node, in pre-order.
using Constraints = std::vector<layout::Size<float>>;

// True when the node or a descendant has a size-dependent builder.
bool has_layout_builder(const ViewNode& view);
// The same over a walk of `view`.
bool has_layout_builder(ViewNode& view, const ViewWalk& walk);

// The laid-out size of every mounted node that had a builder ((0, 0) without a rectangle).
Constraints collect_builder_constraints(const std::vector<MountedNode>& nodes,
                                        const quorbel_layout::ComputedLayout& layout);

// Replaces each reached builder node's children by its builder's result for the
// constraint at `counter` ((0, 0) past the end), advancing the counter.
ViewNode expand_rec(ViewNode&& view, const Constraints& constraints, std::size_t& counter);

// A frame's view: `view()` once; when the tree holds builders, laid out in a
// scratch tree for `width` x `height`, then `view()` again, expanded.
ViewNode resolve(layout::FunctionRef<ViewNode()> view, float width, float height,
                 render::medicion::TextMeasurer& measurer);
// The same, leaving in `walk` the walk of the returned tree.
ViewNode resolve(layout::FunctionRef<ViewNode()> view, float width, float height,
                 render::medicion::TextMeasurer& measurer, ViewWalk& walk);

}  // namespace quorbel_compositor::layout_builder
