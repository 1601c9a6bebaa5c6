#pragma once
// The styled button: a text button over a soft vertical gloss, with an edge a shade
// lighter (dark faces) or darker (light faces) than its face and a small drop shadow.
// Every shade is derived from the style's colours, so it follows any theme.

#include <string>
#include <utility>

#include "layout/style.hpp"
#include "quorbel_compositor/view.hpp"
#include "quorbel_widget_erasure/erased.hpp"
#include "scene/color.hpp"

namespace quorbel_widget_button {

struct ButtonStyle {
  scene::Color background;  // face
  scene::Color hover_bg;    // face under the pointer
  scene::Color text;        // label
  double radius = 0.0;      // corner radius
};

namespace detail {
quorbel_compositor::ViewNode button_node(std::string label, layout::Style layout,
                                         quorbel_compositor::TextAlign align, const ButtonStyle& style,
                                         quorbel_compositor::ErasedMsg msg);
}  // namespace detail

// A button labelled `label` (13 px) that yields `msg` when clicked. `layout` is the
// node's whole layout style, taken unchanged: size, padding and alignment are the caller's.
template <class Msg>
quorbel_compositor::View<Msg> button_styled(std::string label, layout::Style layout,
                                            quorbel_compositor::TextAlign align, const ButtonStyle& style,
                                            Msg msg) {
  return quorbel_compositor::View<Msg>(detail::button_node(
      std::move(label), std::move(layout), align, style, quorbel_widget_erasure::erased_msg(std::move(msg))));
}

}  // namespace quorbel_widget_button
