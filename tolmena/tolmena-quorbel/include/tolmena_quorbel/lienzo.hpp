#pragma once
// The board's two views, rebuilt every frame from the element map and the
// interaction state; neither keeps state of its own.
//
// `lienzo_view` is the canvas: it paints the live elements in id order, the
// shape being dragged and the selection frame, shows texts as child text
// nodes, and turns pointer input into the caller's messages. `herramientas_view`
// is the tool bar of seven buttons, one per tool number.

#include <concepts>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "quorbel_compositor/view.hpp"
#include "tolmena_core/doc.hpp"
#include "tolmena_quorbel/pintura.hpp"
#include "tolmena_quorbel/ui_state.hpp"

namespace tolmena_quorbel {

// The canvas's input handlers; an empty one is not installed. Points are
// canvas coordinates.
template <class Msg>
struct EventosLienzo {
  // (fin, dx, dy, press x, press y), as `TolmenaUiState::aplicar_drag` takes them.
  quorbel_compositor::SharedFn<Msg(bool, float, float, float, float)> al_arrastrar;
  quorbel_compositor::SharedFn<Msg(float, float)> al_pulsar;
  // (horizontal delta, vertical delta); a positive vertical delta zooms in.
  quorbel_compositor::SharedFn<Msg(float, float)> al_rodar;
  quorbel_compositor::SharedFn<Msg(float, float)> al_mover;
};

namespace detail {
// The canvas without handlers, and the tool bar without click messages: the
// part that does not depend on the message type.
quorbel_compositor::ViewNode lienzo_node(const tolmena_core::Doc& doc, const TolmenaUiState& estado,
                                         const PaletaLienzo& paleta);
quorbel_compositor::ViewNode herramientas_node(std::uint8_t actual, const PaletaLienzo& paleta);
}  // namespace detail

template <class Msg>
quorbel_compositor::View<Msg> lienzo_view(const tolmena_core::Doc& doc, const TolmenaUiState& estado,
                                          const PaletaLienzo& paleta, const EventosLienzo<Msg>& eventos) {
  quorbel_compositor::View<Msg> v(detail::lienzo_node(doc, estado, paleta));
  if (eventos.al_arrastrar) {
    v = std::move(v).draggable_at([f = eventos.al_arrastrar](bool fin, float dx, float dy, float x, float y) {
      return f(fin, dx, dy, x, y);
    });
  }
  if (eventos.al_pulsar) {
    v = std::move(v).on_click_at([f = eventos.al_pulsar](float x, float y, float, float) { return f(x, y); });
  }
  if (eventos.al_rodar) {
    v = std::move(v).on_scroll([f = eventos.al_rodar](float dx, float dy) { return f(dx, dy); });
  }
  if (eventos.al_mover) {
    v = std::move(v).on_pointer_move_at(
        [f = eventos.al_mover](float x, float y, float, float) { return f(x, y); });
  }
  return v;
}

// `mensaje(n)` is the click message of tool n's button.
template <class Msg, class F>
requires std::is_invocable_r_v<Msg, const F&, std::uint8_t> quorbel_compositor::View<Msg> herramientas_view(
    std::uint8_t actual, const PaletaLienzo& paleta, const F& mensaje) {
  quorbel_compositor::ViewNode bar = detail::herramientas_node(actual, paleta);
  for (std::size_t n = 0; n < bar.children.size(); ++n) {
    bar.children[n].on_click = quorbel_compositor::ErasedMsg::of<Msg>(mensaje(static_cast<std::uint8_t>(n)));
  }
  return quorbel_compositor::View<Msg>(std::move(bar));
}

}  // namespace tolmena_quorbel
