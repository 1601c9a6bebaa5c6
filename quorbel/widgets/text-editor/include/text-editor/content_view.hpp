#pragma once
// The editor's content view: a gutter of line numbers beside the text area,
// which shows the current-line band, selections, the bracket pair, the rows,
// underlined ranges, carets and the input-method composition, on the fixed
// grid of content_geometry.hpp. At most MAX_ROWS rows from the scroll line on.
//
// Pointer input on the text area reaches the caller's handler as
// (drag, x, y, dx, dy), positions relative to the text area: a click with
// drag false, each drag step with drag true; the step ending a drag is dropped.

#include <optional>
#include <type_traits>
#include <utility>

#include "quorbel_compositor/view.hpp"
#include "text-editor/view.hpp"

namespace quorbel_widget_text_editor::view {

namespace detail {
// The content row without handlers; its second child is the text area.
quorbel_compositor::ViewNode content_node(const state::EditorState& state, const EditorPalette& palette);
}  // namespace detail

template <class Msg, class F>
requires std::is_invocable_r_v < std::optional<Msg>,
const F&, bool, float, float, float,
    float > quorbel_compositor::View<Msg> build_content(const state::EditorState& state,
                                                        const EditorPalette& palette, F on_pointer) {
  quorbel_compositor::ViewNode row = detail::content_node(state, palette);
  quorbel_compositor::View<Msg> area(std::move(row.children[1]));
  area =
      std::move(area)
          .on_click_at([on_pointer](float x, float y, float, float) -> std::optional<Msg> {
            return on_pointer(false, x, y, 0.0f, 0.0f);
          })
          .draggable_at([on_pointer](bool ended, float dx, float dy, float x, float y) -> std::optional<Msg> {
            if (ended) return std::nullopt;
            return on_pointer(true, x, y, dx, dy);
          });
  row.children[1] = std::move(area).into_node();
  return quorbel_compositor::View<Msg>(std::move(row));
}

}  // namespace quorbel_widget_text_editor::view
