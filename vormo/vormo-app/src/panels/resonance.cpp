// What floats over the cords canvas: the selected cord's summary, the
// resonance panel and the cord's naming field.

#include <cstdint>
#include <utility>
#include <vector>

#include "style.hpp"
#include "vormo_app/cuerdas.hpp"
#include "vormo_app/panels.hpp"

namespace vormo_app::panels {

using namespace style;
using modelo::FocusField;
using quorbel_compositor::TextAlign;
using vormo_core::note::EstadoNudo;
using vormo_core::note::Note;
namespace msg = modelo::msg;

namespace {

// How far into the canvas the open left panel (the note list or the receive panel)
// reaches.
float left_panel_reach(const Model& model) {
  return model.receive_open || model.show_list ? SIDE_MARGIN + LEFT_PANEL_WIDTH - CANVAS_PAD : 0.0f;
}

// Where a floating panel stands in its row across the canvas left of the editor.
enum class Across : std::uint8_t {
  After,    // `offset` past the left panel's reach
  Centred,  // in the middle of what the left panel leaves
};
// Where the row stands: 10 from the top, or 12 from the bottom.
enum class Edge : std::uint8_t { Top, Bottom };

// A floating panel in a row 12 inside the canvas's sides. Where the row is too
// narrow the room before the panel gives way, so that the panel ends at the row's
// right edge, beside the editor, rather than under it.
View across_canvas(const Model& model, Across where, float offset, Edge edge, View panel) {
  std::vector<View> children;
  children.push_back(View().style([&](layout::Style& s) {
    s.flex_basis = px(left_panel_reach(model) + offset);
    s.flex_grow = where == Across::Centred ? 1.0f : 0.0f;
    s.flex_shrink = 1;
    s.min_size.width = px(0);
  }));
  children.push_back(std::move(panel));
  if (where == Across::Centred) {
    children.push_back(View().style([](layout::Style& s) {
      s.flex_basis = px(0);
      s.flex_grow = 1;
      s.flex_shrink = 0;
    }));
  }
  return View()
      .style([edge](layout::Style& s) {
        absolute(s);
        s.inset.left = Inset::length(12);
        s.inset.right = Inset::length(12);
        (edge == Edge::Top ? s.inset.top : s.inset.bottom) = Inset::length(edge == Edge::Top ? 10 : 12);
        s.align_items = layout::AlignItems::FlexStart;
      })
      .children(std::move(children));
}

// The floating card: a column `width` wide with the panels' padding, radius and border.
View card(const Model& model, float width, float top_pad, float bottom_pad, float gap, std::size_t border,
          std::vector<View> children) {
  return View()
      .style([&](layout::Style& s) {
        s.size.width = px(width);
        s.flex_shrink = 0;
        pad(s, 12, 12, top_pad, bottom_pad);
        row_gap(s, gap);
        column(s);
      })
      .corner_radius(8)
      .background(colour(model, 1))
      .border(1, colour(model, border))
      .children(std::move(children));
}

View buttons_row(std::vector<View> buttons) {
  return View()
      .style([](layout::Style& s) {
        s.size = {pct(1), px(30)};
        column_gap(s, 6);
        s.flex_shrink = 0;
      })
      .children(std::move(buttons));
}

View echo_tile(const Model& model, std::uint64_t nota, const Note& echo, float score) {
  const auto& p = model.theme.palette;
  const auto* cuerda = echo.cuerda ? model.store.cuerda(*echo.cuerda) : nullptr;
  Msg message = cuerda ? Msg{msg::TieToCuerda{nota, cuerda->id}} : Msg{msg::NewCuerdaFromPair{nota, echo.id}};
  std::string action = cuerda ? "→ anudar a «" + cuerda->nombre + "»" : "→ anudar juntos (cuerda nueva)";
  std::string shown = cuerdas::short_label(echo.title) + "  (" + two_decimals(score) + ")";
  // A stop of the Tab round like the buttons around it, pressed by Enter or Space.
  const std::uint64_t stop = modelo::tab_key::echo(echo.id);
  const bool held = model.focus == FocusField::None && model.focused_button == stop;
  View tile = View()
      .style([](layout::Style& s) {
        s.size = {pct(1), px(36)};
        pad(s, 8, 8, 3, 3);
        column(s);
        s.flex_shrink = 0;
      })
      .corner_radius(4)
      .background(p[5])
      .hover_background(p[6])
      .cursor(quorbel_compositor::CursorKind::Pointer)
      .on_click(std::move(message))
      .role(quorbel_compositor::Role::Button)
      .aria_label(shown + " " + action)
      .focusable(stop)
      .on_focus(msg::FocusButton{stop})
      .focused(held)
      .children(View()
                    .style([](layout::Style& s) {
                      s.size = {pct(1), px(15)};
                    })
                    .text_aligned(std::move(shown), 11, p[9], TextAlign::Start),
                View()
                    .style([](layout::Style& s) {
                      s.size = {pct(1), px(13)};
                    })
                    .text_aligned(std::move(action), 10, p[10], TextAlign::Start));
  if (held) tile = std::move(tile).border(1.5, p[14]);
  return tile;
}

}  // namespace

std::optional<View> tarjeta_cuerda(const Model& model) {
  if (!model.selected_cuerda) return std::nullopt;
  const auto* cuerda = model.store.cuerda(*model.selected_cuerda);
  if (!cuerda) return std::nullopt;
  const auto& p = model.theme.palette;
  const auto notes = model.store.nudos_de(cuerda->id);
  const auto pending = std::count_if(notes.begin(), notes.end(),
                                     [](const Note* n) { return n->estado == EstadoNudo::Pendiente; });
  std::string summary = std::to_string(notes.size()) + " nudos";
  if (pending != 0) summary += " · " + std::to_string(pending) + " pendientes";
  if (cuerda->tejido) summary += " · tejida ◈";

  const std::uint64_t id = cuerda->id;
  const std::string weave_label = cuerda->tejido ? "re-tejer" : "tejer";
  const auto weave_key = key(TabButton::Weave);
  View weave = !model.weaving         ? button(model, weave_key, weave_label, p[5], p[15], msg::WeaveCuerda{id})
               : *model.weaving == id ? button(model, weave_key, "tejiendo…", p[5], p[10], msg::Tick{})
                                      : button(model, weave_key, weave_label, p[5], p[10], msg::Tick{});
  // Five buttons at their fixed widths overflow the card: all but the first take their label's width.
  constexpr auto BY_LABEL = ButtonWidth::Label;
  const auto draft_key = key(TabButton::Draft);
  View draft = notes.empty() ? button(model, draft_key, "¶ redactar", p[5], p[10], msg::Tick{}, BY_LABEL)
                             : button(model, draft_key, "¶ redactar", p[5], p[15], msg::DraftCuerda{id}, BY_LABEL);
  std::vector<View> buttons;
  buttons.push_back(std::move(weave));
  buttons.push_back(std::move(draft));
  buttons.push_back(button(model, key(TabButton::Rename), "renombrar", p[5], p[10], msg::OpenRename{id}, BY_LABEL));
  buttons.push_back(button(model, key(TabButton::Unbind), "desatar", p[5], p[10], msg::UnbindCuerda{id}, BY_LABEL));
  buttons.push_back(
      button(model, key(TabButton::CloseCard), "×", p[5], p[10], msg::SelectCuerda{std::nullopt}, BY_LABEL));

  std::vector<View> children;
  children.push_back(line(cuerda->nombre, 14, p[15], 20));
  children.push_back(line(std::move(summary), 11, p[10], 16));
  children.push_back(buttons_row(std::move(buttons)));
  return across_canvas(model, Across::After, 0, Edge::Bottom, card(model, 360, 10, 10, 6, 13, std::move(children)));
}

std::optional<View> resonancia_panel(const Model& model) {
  if (!model.resonancia) return std::nullopt;
  const auto& r = *model.resonancia;
  const Note* note = model.store.get(r.nota);
  if (!note) return std::nullopt;
  const auto& p = model.theme.palette;
  std::vector<View> children;
  children.push_back(line("«" + cuerdas::short_label(note->title) + "» resuena con:", 12, p[9], 20));
  if (r.buscando) children.push_back(line("buscando ecos…", 11, p[10], 20, false));
  for (const auto& [other, score] : r.ecos) {
    if (const Note* echo = model.store.get(other)) children.push_back(echo_tile(model, r.nota, *echo, score));
  }
  std::vector<View> buttons;
  buttons.push_back(button(model, key(TabButton::NewCord), "cuerda nueva", p[5], p[15], msg::NewCuerdaFromNote{r.nota}));
  buttons.push_back(
      button(model, key(TabButton::LeaveLoose), "dejar suelto (Esc)", p[5], p[10], msg::CloseResonance{}));
  children.push_back(buttons_row(std::move(buttons)));
  // Centred over the canvas the left panel leaves.
  return across_canvas(model, Across::Centred, 0, Edge::Top, card(model, 340, 10, 10, 6, 15, std::move(children)));
}

std::optional<View> nombre_overlay(const Model& model, const TextInputPalette& input) {
  if (!model.renaming) return std::nullopt;
  const auto* cuerda = model.store.cuerda(*model.renaming);
  if (!cuerda) return std::nullopt;
  const auto& p = model.theme.palette;
  std::vector<View> children;
  children.push_back(
      line("nombre de la cuerda «" + cuerda->nombre + "» — Enter confirma, Esc cancela", 10, p[10], 16));
  children.push_back(
      View()
          .style([](layout::Style& s) {
            s.size = {pct(1), px(28)};
            s.flex_shrink = 0;
          })
          .children(filling(text_input(model, model.rename_input, "nombre…", FocusField::Rename, input)
                                .aria_label("nombre de la cuerda"))));
  // 90 from the canvas's left, or just past the left panel.
  const float offset = left_panel_reach(model) > 0 ? 0.0f : 78.0f;
  return across_canvas(model, Across::After, offset, Edge::Top, card(model, 320, 8, 10, 4, 15, std::move(children)));
}

}  // namespace vormo_app::panels
