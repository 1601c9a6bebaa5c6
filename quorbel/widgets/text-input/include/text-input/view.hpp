#pragma once
// The single-line text field's view: a rounded box 34 pixels high showing the
// text (bullets when masked, the placeholder when empty), scrolled to keep the
// caret in view, with the selection and the caret painted while focused. Its
// pointer handlers turn clicks, drags and right clicks into `TextInputEvent`s.

#include <cstdint>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "quorbel_compositor/shared_fn.hpp"
#include "quorbel_compositor/view.hpp"
#include "scene/color.hpp"
#include "text-input/state.hpp"

namespace quorbel_widget_text_input {

struct TextInputPalette {
  scene::Color fondo = scene::Color::from_rgba8(16, 20, 28);  // inner background, unfocused
  scene::Color fondo_foco = scene::Color::from_rgba8(20, 26, 38);
  scene::Color borde = scene::Color::from_rgba8(46, 54, 70);
  scene::Color borde_foco = scene::Color::from_rgba8(110, 140, 220);
  scene::Color texto = scene::Color::from_rgba8(214, 222, 232);
  scene::Color placeholder = scene::Color::from_rgba8(95, 105, 122);
  scene::Color caret = scene::Color::from_rgba8(214, 222, 232);
  scene::Color seleccion =
      scene::Color::from_rgba8(58, 78, 128);  // drawn at opacity 0.4, its own alpha unused
  double sombra_blur = 4.0;
  std::uint8_t sombra_alpha = 44;  // out of 255
  double sombra_dy = 1.5;
  float radio = 8.0f;  // corner radius of the box
  bool mostrar_caret = true;
  bool elevado = true;  // drop shadow and sheen

  bool operator==(const TextInputPalette&) const = default;
};

// What the field's events become: a fixed message sent on a click (no other
// pointer handling), or a function of each event.
template <class Msg>
using InputHandler = std::variant<Msg, quorbel_compositor::SharedFn<Msg(TextInputEvent)>>;

namespace detail {
// The field's boxes, without handlers. The focused painter records the painted
// box width into `state`'s shared cell.
quorbel_compositor::ViewNode input_box(const TextInputState& state, std::string_view placeholder,
                                       bool focused, const TextInputPalette& palette);
}  // namespace detail

template <class Msg>
quorbel_compositor::View<Msg> build_input(const TextInputState& state, std::string_view placeholder,
                                          bool focused, const TextInputPalette& palette,
                                          InputHandler<Msg> handler) {
  quorbel_compositor::View<Msg> view(detail::input_box(state, placeholder, focused, palette));
  if (Msg* msg = std::get_if<Msg>(&handler)) return std::move(view).on_click(std::move(*msg));
  auto f = std::get<1>(std::move(handler));
  return std::move(view)
      .on_click_at([f](float x, float y, float, float) {
        return f(input_event::Click{x, y});
      })
      .draggable_at([f](bool ended, float dx, float dy, float x, float y) {
        return ended ? f(input_event::Release{}) : f(input_event::Drag{x, y, dx, dy});
      })
      .on_right_click_screen([f](float x, float y, float, float) {
        return f(input_event::RightClick{x, y});
      });
}

// `build_input` with a plain function from events to messages.
template <class Msg, class F>
requires std::is_invocable_r_v<Msg, const F&, TextInputEvent> quorbel_compositor::View<Msg>
text_input_view_full(const TextInputState& state, std::string_view placeholder, bool focused,
                     const TextInputPalette& palette, F f) {
  return build_input<Msg>(state, placeholder, focused, palette,
                          quorbel_compositor::SharedFn<Msg(TextInputEvent)>(std::move(f)));
}

}  // namespace quorbel_widget_text_input
