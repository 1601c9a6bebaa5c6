#pragma once
// Layout shorthands the panels share: lengths, percentages and the growing,
// fixed and absolutely placed boxes their conventions name.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "layout/style.hpp"
#include "vormo_app/panels.hpp"

namespace vormo_app::panels::style {

using Dim = layout::Dimension;
using Px = layout::LengthPercentage;
using Inset = layout::LengthPercentageAuto;

inline Dim px(float v) {
  return Dim::length(v);
}
inline Dim pct(float fraction) {
  return Dim::percent(fraction);
}

// Left, right, top, bottom.
inline void pad(layout::Style& s, float left, float right, float top, float bottom) {
  s.padding = {Px::length(left), Px::length(right), Px::length(top), Px::length(bottom)};
}
inline void column_gap(layout::Style& s, float gap) {
  s.gap.width = Px::length(gap);
}
inline void row_gap(layout::Style& s, float gap) {
  s.gap.height = Px::length(gap);
}
inline void column(layout::Style& s) {
  s.flex_direction = layout::FlexDirection::Column;
}
inline void centre_items(layout::Style& s) {
  s.align_items = layout::AlignItems::Center;
}
// Grow 1, shrink 1, basis 0, no minimum size.
inline void grows(layout::Style& s) {
  s.flex_grow = 1;
  s.flex_shrink = 1;
  s.flex_basis = Dim::length(0);
  s.min_size = {Dim::length(0), Dim::length(0)};
}
// Grow 1, shrink 1, basis auto.
inline void grows_auto(layout::Style& s) {
  s.flex_grow = 1;
  s.flex_shrink = 1;
}
inline void absolute(layout::Style& s) {
  s.position = layout::Position::Absolute;
}

// The side panels over the cords canvas, each SIDE_MARGIN from the body's edges: the
// note list or the receive panel at the left, the editor at the right. The canvas
// itself lies CANVAS_PAD inside the body.
inline constexpr float LEFT_PANEL_WIDTH = 260.0f;
inline constexpr float EDITOR_WIDTH = 420.0f;
inline constexpr float SIDE_MARGIN = 8.0f;
inline constexpr float CANVAS_PAD = 4.0f;

inline const scene::Color& colour(const Model& model, std::size_t entry) {
  return model.theme.palette[entry];
}

// A text node `height` high and 100% wide.
// With `fixed` it does not shrink.
inline View line(std::string text, float size, scene::Color colour, float height, bool fixed = true) {
  return View()
      .style([&](layout::Style& s) {
        s.size = {pct(1), px(height)};
        if (fixed) s.flex_shrink = 0;
      })
      .text_aligned(std::move(text), size, colour, quorbel_compositor::TextAlign::Start)
      .role(quorbel_compositor::Role::Label);
}

// How a boxed text that is wider than its box is shown.
enum class Overflow : std::uint8_t {
  Wraps,    // on as many lines as it takes
  OneLine,  // on one line, cut with "…"
};

// Start-aligned text placed by a box styled with `box`: the box's padding and its
// centring apply to the text, which the toolkit draws from its own node's top-left
// corner. The text may shrink to the box.
template <class BoxStyle>
View boxed_text(BoxStyle box, std::string text, float size, scene::Color colour,
                Overflow overflow = Overflow::Wraps) {
  View shown = View()
                   .style([](layout::Style& s) {
                     s.min_size.width = Dim::length(0);
                   })
                   .text_aligned(std::move(text), size, colour, quorbel_compositor::TextAlign::Start)
                   .role(quorbel_compositor::Role::Label);
  if (overflow == Overflow::OneLine) shown = std::move(shown).ellipsis(1);
  return View().style(std::move(box)).children(std::move(shown));
}

using modelo::TabButton;
// A button's stop in the Tab round.
constexpr std::uint64_t key(TabButton b) {
  return modelo::tab_key::button(b);
}

// `field`'s control as a stop of the Tab round: the focus arriving there focuses
// the field, and the runtime's focus follows the notebook's.
inline View field_stop(const Model& model, modelo::FocusField field, View control) {
  return std::move(control)
      .focusable(modelo::tab_key::field(field))
      .on_focus(modelo::msg::Focus{field})
      .focused(model.focus == field);
}

// The single-line field over `state` whose events carry the focus code `field`;
// focused while the model's focus is that field.
inline View text_input(const Model& model, const quorbel_widget_text_input::TextInputState& state,
                       std::string_view placeholder, modelo::FocusField field,
                       const quorbel_widget_text_input::TextInputPalette& palette) {
  return field_stop(model, field,
                    quorbel_widget_text_input::build_input<Msg>(
                        state, placeholder, model.focus == field, palette,
                        quorbel_compositor::SharedFn<Msg(quorbel_widget_text_input::TextInputEvent)>(
                            [field](quorbel_widget_text_input::TextInputEvent event) {
                              return Msg{modelo::msg::TextInput{event, field}};
                            })));
}

// A full-width row `height` high that does not shrink, its children centred
// vertically, padded left, right, top, bottom and `gap` apart.
inline auto strip(float height, float left, float right, float top, float bottom, float gap) {
  return [=](layout::Style& s) {
    s.size = {pct(1), px(height)};
    pad(s, left, right, top, bottom);
    column_gap(s, gap);
    centre_items(s);
    s.flex_shrink = 0;
  };
}

// The field takes the height of the box that holds it. The field's own 34 px
// would spill out of the lower rows the panels fix, over the row below, which
// then paints over it and takes the clicks on its lower half.
inline View filling(View field) {
  return std::move(field).style([](layout::Style& s) { s.size.height = pct(1); });
}

// A text field `height` high growing along its row, and the row's button.
inline std::vector<View> field_and_button(View field, float height, View button) {
  std::vector<View> children;
  children.push_back(View()
                         .style([&](layout::Style& s) {
                           s.size.height = px(height);
                           grows_auto(s);
                         })
                         .children(filling(std::move(field))));
  children.push_back(std::move(button));
  return children;
}

// A score as the panels show it: two decimals.
inline std::string two_decimals(float score) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", static_cast<double>(score));
  return text;
}

}  // namespace vormo_app::panels::style
