#pragma once
// Frame helpers: the main view with its size-dependent builders expanded, the layout
// of selectable text, and the selection highlight.

#include <cstdint>
#include <optional>
#include <span>

#include "quorbel_compositor/mounted.hpp"
#include "quorbel_compositor/view_walk.hpp"
#include "quorbel_layout/layout_tree.hpp"
#include "quorbel_text/layout.hpp"
#include "quorbel_ui/app.hpp"
#include "scene/scene.hpp"

namespace quorbel_text {
class Typesetter;
}

namespace quorbel_ui {

// A selection in `selectable` text, made and extended by the pointer.
struct TextSelection {
  quorbel_text::Selection selection;  // over the layout of `build_selectable_layout`
  std::uint64_t key = 0;              // the `selectable` key of the node
  bool selecting = false;             // the primary button is still down
  // The pointer moved while selecting: the focus follows it at the next frame (or
  // at the release), wherever the pointer is then.
  bool extension_pending = false;
};

namespace eventloop::helpers {

// The main view for a frame of `width` × `height` pixels: the application's view,
// built a second time with every size-dependent builder expanded when it has any.
quorbel_compositor::ViewNode resolve_layout_builders(const AnyApp& app, const ModelBox& model, float width,
                                                     float height, quorbel_text::Typesetter& typesetter);
// The same, leaving in `walk` the walk of the returned view.
quorbel_compositor::ViewNode resolve_layout_builders(const AnyApp& app, const ModelBox& model, float width,
                                                     float height, quorbel_text::Typesetter& typesetter,
                                                     quorbel_compositor::ViewWalk& walk);

// The plain layout selection positions refer to: the TextSpec's text at `width`, its
// position relative to the node's top-left corner.
quorbel_text::Layout build_selectable_layout(quorbel_text::Typesetter& typesetter,
                                             const quorbel_compositor::TextSpec& spec, float width);

// The highlight colour, RGBA (86, 148, 246, 80) / 255.
inline constexpr scene::Color SELECTION_COLOR = scene::Color::from_rgba8(86, 148, 246, 80);

// Fills the selection's rectangles over the first node with its key, when that node
// has plain text (no runs, no spans) and a rectangle. True when it drew.
bool paint_selection(scene::Scene& scene, std::span<const quorbel_compositor::MountedNode> nodes,
                     const quorbel_layout::ComputedLayout& layout, quorbel_text::Typesetter& typesetter,
                     const TextSelection& selection);

}  // namespace eventloop::helpers

}  // namespace quorbel_ui
