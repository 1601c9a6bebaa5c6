// Frame helpers: builders expanded for the frame's size, selectable text, its highlight.

#include "quorbel_ui/eventloop/helpers.hpp"

#include "quorbel_compositor/layout_builder.hpp"
#include "quorbel_compositor/render/medicion.hpp"
#include "quorbel_text/typesetter.hpp"
#include "quorbel_ui/eventloop/vigia.hpp"

namespace quorbel_ui::eventloop::helpers {

// The resolver gets a closure instead of a finished tree, so it decides when the view is produced;
// each call goes through vigia::aplicar_view with the same model.
quorbel_compositor::ViewNode resolve_layout_builders(const AnyApp& app, const ModelBox& model, float width,
                                                     float height, quorbel_text::Typesetter& typesetter) {
  quorbel_compositor::render::medicion::TypesetterMeasurer measurer(typesetter);
  auto view = [&] { return vigia::aplicar_view(app, model); };
  return quorbel_compositor::layout_builder::resolve(view, width, height, measurer);
}

// As above, with the caller's `walk` passed through to the resolver by reference.
quorbel_compositor::ViewNode resolve_layout_builders(const AnyApp& app, const ModelBox& model, float width,
                                                     float height, quorbel_text::Typesetter& typesetter,
                                                     quorbel_compositor::ViewWalk& walk) {
  quorbel_compositor::render::medicion::TypesetterMeasurer measurer(typesetter);
  auto view = [&] { return vigia::aplicar_view(app, model); };
  return quorbel_compositor::layout_builder::resolve(view, width, height, measurer, walk);
}

// Painting, starting and extending a selection all lay the text out here. They must agree on every
// parameter: a selection made on one layout and drawn on another would mark the wrong glyphs.
quorbel_text::Layout build_selectable_layout(quorbel_text::Typesetter& typesetter,
                                             const quorbel_compositor::TextSpec& t, float width) {
  std::optional<std::string_view> family;
  if (t.family) family = *t.family;
  // The alignment is cast by number, so both enums must keep their values in step.
  return typesetter.layout(t.text, t.size, width, static_cast<quorbel_text::TextAlign>(t.align),
                           t.line_height, t.italic, family, t.weight, t.underline, t.strikethrough,
                           t.letter_spacing, t.word_spacing);
}

// True only when at least one rectangle was painted; an empty selection, a missing node and text
// with runs or spans all give false.
bool paint_selection(scene::Scene& scene, std::span<const quorbel_compositor::MountedNode> nodes,
                     const quorbel_layout::ComputedLayout& layout, quorbel_text::Typesetter& typesetter,
                     const TextSelection& text_selection) {
  for (const quorbel_compositor::MountedNode& n : nodes) {
    if (n.selectable != text_selection.key) continue;
    // Only the first node with the key is looked at.
    if (!n.text || n.text->runs || n.text->spans) return false;
    const auto r = layout.get(n.layout_id);
    if (!r) return false;
    const quorbel_text::Layout l = build_selectable_layout(typesetter, *n.text, r->w);
    bool drew = false;
    for (const quorbel_text::SelectionRect& s : text_selection.selection.geometry(l)) {
      // Selection rectangles are relative to the text, so the node's origin is added: x0 = 12 in a
      // node at x = 40 is painted from 52.
      const geometry::Rect box{s.x0 + static_cast<double>(r->x), s.y0 + static_cast<double>(r->y),
                               s.x1 + static_cast<double>(r->x), s.y1 + static_cast<double>(r->y)};
      scene.fill(scene::Fill::NonZero, geometry::Affine::identity(), SELECTION_COLOR, std::nullopt, box);
      drew = true;
    }
    return drew;
  }
  return false;
}

}  // namespace quorbel_ui::eventloop::helpers
