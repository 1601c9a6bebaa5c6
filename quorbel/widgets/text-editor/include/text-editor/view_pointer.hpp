#pragma once
// The pointer input of an editor's text area: clicks and drag steps become
// the host's messages through a constructor the host supplies. Positions are
// in the text area's coordinates.

#include <concepts>
#include <optional>
#include <utility>
#include <variant>

#include "quorbel_compositor/view.hpp"

namespace quorbel_widget_text_editor::view {

struct EditorClick {
  float x = 0.0f;
  float y = 0.0f;

  bool operator==(const EditorClick&) const = default;
};

// One drag step: (x, y) where the drag started, (dx, dy) the movement since the last step.
struct EditorDrag {
  float x = 0.0f;
  float y = 0.0f;
  float dx = 0.0f;
  float dy = 0.0f;

  bool operator==(const EditorDrag&) const = default;
};

using EditorPointer = std::variant<EditorClick, EditorDrag>;

// Attaches the click and drag handlers to the text area: a click yields
// `to_msg(EditorClick)`, a drag step `to_msg(EditorDrag)`, and the release
// `end_of_drag` (nothing when it is none).
template <class Msg, class F>
requires std::convertible_to<std::invoke_result_t<const F&, EditorPointer>, Msg> quorbel_compositor::View<Msg>
with_pointer_input(quorbel_compositor::View<Msg> area, F to_msg, std::optional<Msg> end_of_drag) {
  return std::move(area)
      .on_click_at([to_msg](float x, float y, float, float) -> Msg {
        return to_msg(EditorClick{x, y});
      })
      .draggable_at([to_msg, end = std::move(end_of_drag)](bool finished, float dx, float dy, float x,
                                                           float y) -> std::optional<Msg> {
        if (finished) return end;
        return to_msg(EditorDrag{x, y, dx, dy});
      });
}

}  // namespace quorbel_widget_text_editor::view
