// Size-dependent builders: a first layout pass to learn each builder node's size.

#include "quorbel_compositor/layout_builder.hpp"

#include "quorbel_compositor/render/montaje.hpp"
#include "quorbel_hal/aviso.hpp"

namespace quorbel_compositor::layout_builder {

// Searches with an explicit stack, so a deep tree does not use up the call stack, and stops at the
// first builder found.
bool has_layout_builder(const ViewNode& view) {
  std::vector<const ViewNode*> pendientes{&view};
  while (!pendientes.empty()) {
    const ViewNode& n = *pendientes.back();
    pendientes.pop_back();
    if (n.rare && n.rare->layout_builder) return true;
    for (const ViewNode& c : n.children) pendientes.push_back(&c);
  }
  return false;
}

// Reads the nodes listed in the walk instead of searching the tree, so the walk must have been
// filled from this same view beforehand, as resolve does.
bool has_layout_builder(ViewNode& view, const ViewWalk& walk) {
  bool found = false;
  walk.for_each_rare(view, [&](const ViewNode& n) { found |= static_cast<bool>(n.rare->layout_builder); });
  return found;
}

// The sizes carry no node id: their position in the result is what ties them to a builder. A
// builder node without a rectangle therefore still adds a 0×0 entry, or the sizes after it would
// shift by one.
Constraints collect_builder_constraints(const std::vector<MountedNode>& nodes,
                                        const quorbel_layout::ComputedLayout& layout) {
  Constraints out;
  for (const MountedNode& n : nodes) {
    if (!n.has_layout_builder) continue;
    if (out.empty()) out.reserve(4);
    const auto r = layout.get(n.layout_id);
    out.push_back(r ? layout::Size<float>{r->w, r->h} : layout::Size<float>{0.0f, 0.0f});
  }
  return out;
}

// The counter is the index of the next size to hand out. With two sibling builders and sizes
// 300×200 and 100×50, the first is called with 300, 200 and the second with 100, 50.
ViewNode expand_rec(ViewNode&& view, const Constraints& constraints, std::size_t& counter) {
  ViewNode v = std::move(view);
  // In pre-order, the order the sizes were collected in, with an explicit stack;
  // what a builder makes is not expanded again.
  std::vector<ViewNode*> pendientes{&v};
  while (!pendientes.empty()) {
    ViewNode& n = *pendientes.back();
    pendientes.pop_back();
    if (n.rare && n.rare->layout_builder) {
      // Taken out of the node and reset, so the expanded tree no longer reports a builder here.
      const LayoutBuilder builder = std::move(n.rare->layout_builder);
      n.rare->layout_builder = LayoutBuilder{};
      // When there are more builders than collected sizes, the extra ones get a default size
      // instead of reading past the end.
      const layout::Size<float> c =
          counter < constraints.size() ? constraints[counter] : layout::Size<float>{};
      ++counter;
      n.children.clear();
      n.children.push_back(builder(c.width, c.height));
      continue;
    }
    // Pushed last to first, so the first child is popped first and pre-order holds. The pointers
    // stay valid because a node's child list is changed only before pointers into it are pushed.
    for (auto it = n.children.rbegin(); it != n.children.rend(); ++it) pendientes.push_back(&*it);
  }
  return v;
}

ViewNode resolve(layout::FunctionRef<ViewNode()> view, float width, float height,
                 render::medicion::TextMeasurer& measurer) {
  ViewWalk walk;
  return resolve(view, width, height, measurer, walk);
}

// Without builders the view is called once and returned as it is. Otherwise the first tree is used
// up by the measuring mount and the view is called again, so both calls should yield the same
// builders in the same order for the sizes to match.
ViewNode resolve(layout::FunctionRef<ViewNode()> view, float width, float height,
                 render::medicion::TextMeasurer& measurer, ViewWalk& walk) {
  ViewNode first = view();
  walk_view(first, walk);
  if (!has_layout_builder(first, walk)) return first;
  quorbel_layout::LayoutTree scratch;
  const Mounted mounted = render::montaje::mount(scratch, std::move(first));
  const render::medicion::MountMeasure measure(mounted, measurer);
  auto computed = scratch.compute_with_measure_reciclando(mounted.root, width, height, measure, std::nullopt);
  if (!computed) {
    quorbel_hal::aviso::detener("layout layout_builder pasada 1: " +
                                quorbel_layout::to_string(computed.error()));
  }
  const Constraints constraints = collect_builder_constraints(mounted.nodes, *computed);
  std::size_t counter = 0;
  ViewNode expanded = expand_rec(view(), constraints, counter);
  // The walk still describes the first tree, which was moved into the mount, so it is filled again
  // for the tree returned.
  walk_view(expanded, walk);
  return expanded;
}

}  // namespace quorbel_compositor::layout_builder
