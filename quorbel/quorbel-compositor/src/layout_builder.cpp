// Size-dependent builders: a first layout pass to learn each builder node's size.

#include "quorbel_compositor/layout_builder.hpp"

#include "quorbel_compositor/render/montaje.hpp"
#include "quorbel_hal/aviso.hpp"

namespace quorbel_compositor::layout_builder {

bool has_layout_builder(const ViewNode& view) {
  if (view.rare && view.rare->layout_builder) return true;
  for (const ViewNode& c : view.children) {
    if (has_layout_builder(c)) return true;
  }
  return false;
}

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

ViewNode expand_rec(ViewNode&& view, const Constraints& constraints, std::size_t& counter) {
  ViewNode v = std::move(view);
  if (v.rare && v.rare->layout_builder) {
    const LayoutBuilder builder = std::move(v.rare->layout_builder);
    v.rare->layout_builder = LayoutBuilder{};
    const layout::Size<float> c = counter < constraints.size() ? constraints[counter] : layout::Size<float>{};
    ++counter;
    v.children.clear();
    v.children.push_back(builder(c.width, c.height));
    return v;
  }
  for (ViewNode& child : v.children) child = expand_rec(std::move(child), constraints, counter);
  return v;
}

ViewNode resolve(layout::FunctionRef<ViewNode()> view, float width, float height,
                 render::medicion::TextMeasurer& measurer) {
  ViewNode first = view();
  if (!has_layout_builder(first)) return first;
  quorbel_layout::LayoutTree scratch;
  const Mounted mounted = render::montaje::mount(scratch, std::move(first));
  const render::medicion::MountMeasure measure(mounted, measurer);
  auto computed = scratch.compute_with_measure_reciclando(mounted.root, width, height, measure, std::nullopt);
  if (!computed) {
    quorbel_hal::aviso::detener("layout layout_builder pasada 1: " + quorbel_layout::to_string(computed.error()));
  }
  const Constraints constraints = collect_builder_constraints(mounted.nodes, *computed);
  std::size_t counter = 0;
  return expand_rec(view(), constraints, counter);
}

}  // namespace quorbel_compositor::layout_builder
