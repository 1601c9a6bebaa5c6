// The drawing panel over the whole window, and the popup where a board text is typed.

#include <algorithm>
#include <utility>

#include "style.hpp"
#include "tolmena_quorbel/lienzo.hpp"
#include "unicode/unicode.hpp"
#include "vormo_app/panels.hpp"

namespace vormo_app::panels {

using namespace style;
using modelo::FocusField;
using quorbel_compositor::SharedFn;
using quorbel_compositor::TextAlign;
namespace msg = modelo::msg;

namespace {

// Turns the open drawing in the model into two optional views: a panel with a header strip above
// the canvas, and a small text popup placed over a board point. Neither function changes the
// model; presses, drags, wheel turns and pointer moves come back as messages. Both give nullopt
// when no drawing is open, and the popup also needs a pending text point. HEADER_HEIGHT ties the
// two together: it is the strip's height, and the popup adds it to its top because the canvas
// starts below the strip.
constexpr float HEADER_HEIGHT = 42.0f;

// The braces fill the canvas palette by position, so the order of the entries matters; theme entry
// 9 is used twice, second and last.
tolmena_quorbel::PaletaLienzo board_colours(const Model& model) {
  const auto& p = model.theme.palette;
  return {p[0], p[9], p[15], p[10], p[9]};
}

// Gives "nudo" when the store has no such note, and "nudo sin título" when the title is empty or
// only white space.
std::string drawing_title(const Model& model, std::uint64_t nota) {
  const auto* note = model.store.get(nota);
  if (!note) return "nudo";
  const std::string title(unicode::trim_white_space(note->title));
  return title.empty() ? "nudo sin título" : title;
}

}  // namespace

std::optional<View> dibujo_panel(const Model& model) {
  if (!model.dibujo) return std::nullopt;
  const auto& abierto = *model.dibujo;
  const auto& p = model.theme.palette;
  const auto colours = board_colours(model);

  std::vector<View> header;
  header.push_back(tolmena_quorbel::herramientas_view<Msg>(
      abierto.ui.herramienta, colours, [](std::uint8_t tool) { return Msg{msg::DrawingTool{tool}}; }));
  header.push_back(boxed_text(
      [](layout::Style& s) {
        s.size.height = px(30);
        // The title takes the width left over, which pushes the buttons after it to the right end
        // of the strip.
        grows(s);
        centre_items(s);
      },
      drawing_title(model, abierto.nota), 12, p[10], Overflow::OneLine));
  // The undo and redo buttons exist only while their stack holds something; the growing title
  // takes up the width of a missing one.
  if (!abierto.tablero.pila_deshacer().empty())
    header.push_back(button(model, key(TabButton::DrawingUndo), "deshacer", p[5], p[9], msg::DrawingUndo{}));
  if (!abierto.tablero.pila_rehacer().empty())
    header.push_back(button(model, key(TabButton::DrawingRedo), "rehacer", p[5], p[9], msg::DrawingRedo{}));
  header.push_back(button(model, key(TabButton::DrawingDone), "listo", p[5], p[15], msg::CloseDrawing{}));

  tolmena_quorbel::EventosLienzo<Msg> events;
  events.al_arrastrar =
      SharedFn<Msg(bool, float, float, float, float)>([](bool ended, float dx, float dy, float x, float y) {
        // The callback receives the end-of-drag flag first, but the message carries it last, as 0
        // or 1.
        return Msg{msg::DrawingDrag{dx, dy, x, y, static_cast<std::uint8_t>(ended)}};
      });
  events.al_pulsar = SharedFn<Msg(float, float)>([](float x, float y) {
    return Msg{msg::DrawingClick{x, y}};
  });
  // Only the vertical amount is passed on; the horizontal one is dropped.
  events.al_rodar = SharedFn<Msg(float, float)>([](float, float dy) { return Msg{msg::DrawingScroll{dy}}; });
  events.al_mover = SharedFn<Msg(float, float)>([](float x, float y) {
    return Msg{msg::DrawingPointer{x, y}};
  });

  return View()
      .style([](layout::Style& s) {
        absolute(s);
        s.inset = {Inset::length(0), Inset::length(0), Inset::length(0), Inset::length(0)};
        column(s);
      })
      .background(p[0])
      .children(View()
                    .style([](layout::Style& s) {
                      s.size = {pct(1), px(HEADER_HEIGHT)};
                      pad(s, 8, 8, 0, 0);
                      column_gap(s, 6);
                      centre_items(s);
                      // The strip must keep its full height in a short window, since the popup's
                      // position counts on it.
                      s.flex_shrink = 0;
                    })
                    .background(p[1])
                    .children(std::move(header)),
                tolmena_quorbel::lienzo_view<Msg>(abierto.tablero.doc(), abierto.ui, colours, events));
}

std::optional<View> texto_overlay(const Model& model, const TextInputPalette& input) {
  if (!model.dibujo || !model.dibujo->texto_en) return std::nullopt;
  const auto& abierto = *model.dibujo;
  const auto& vista = abierto.ui.vista;
  // Board to canvas coordinates: scale by the zoom, then shift. A text at x = 100 with zoom 2 and
  // a shift of -50 lands at 150.
  const float sx = abierto.texto_en->first * vista.zoom + vista.traslado.x;
  const float sy = abierto.texto_en->second * vista.zoom + vista.traslado.y;
  const auto& p = model.theme.palette;
  View popup = View()
                   .style([](layout::Style& s) {
                     s.size.width = px(240);
                     pad(s, 8, 8, 6, 8);
                     row_gap(s, 4);
                     column(s);
                   })
                   .background(p[1])
                   .border(1, p[15])
                   .corner_radius(6)
                   .children(line("texto — Enter confirma, Esc cancela", 10, p[10], 14),
                             View()
                                 .style([](layout::Style& s) {
                                   s.size = {pct(1), px(26)};
                                   s.flex_shrink = 0;
                                 })
                                 .children(filling(text_input(model, model.texto_input, "escribí…",
                                                              FocusField::DrawingText, input)
                                                       .aria_label("texto del dibujo"))));
  return View()
      .style([&](layout::Style& s) {
        absolute(s);
        s.inset.left = Inset::length(std::max(sx, 4.0f));
        // The header offset is added before the clamp, so 4 px is measured from the window's top:
        // sy = -60 gives -18 and is raised to 4.
        s.inset.top = Inset::length(std::max(sy + HEADER_HEIGHT, 4.0f));
        s.size.width = px(240);
      })
      .children(std::move(popup));
}

}  // namespace vormo_app::panels
