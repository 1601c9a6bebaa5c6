// The three screens, chosen by what is open, and the overlay above them.

#include <utility>

#include "quorbel_ui/main_window.hpp"
#include "style.hpp"
#include "vormo_app/app.hpp"
#include "vormo_app/panels.hpp"

namespace vormo_app::panels {

using namespace style;
namespace msg = modelo::msg;

namespace {

// The palettes every panel is handed, copied from the theme once per frame.
struct Palettes {
  TextInputPalette input;
  EditorPalette editor;
  ListPalette list;
  explicit Palettes(const modelo::Theme& theme)
      : input(modelo::text_input_palette(theme)),
        editor(modelo::editor_palette(theme)),
        list(modelo::list_palette(theme)) {}
};

// A column filling the window over the screen's background. Never smaller than
// the window's minimum size, where every panel fits: a window made smaller shows
// its top-left part rather than panels drawn over each other.
View screen(const Model& model, std::vector<View> children) {
  return View()
      .style([](layout::Style& s) {
        s.size = {pct(1), pct(1)};
        s.min_size = {px(static_cast<float>(quorbel_ui::ANCHO_MINIMO)), px(static_cast<float>(quorbel_ui::ALTO_MINIMO))};
        column(s);
      })
      .background(colour(model, 0))
      .children(std::move(children));
}

// The row that takes the height between the top parts and the status line.
View body_row(std::vector<View> children) {
  return View()
      .style([](layout::Style& s) {
        s.size.width = pct(1);
        s.flex_grow = 1;
        s.min_size.height = px(0);
      })
      .children(std::move(children));
}

void add_status(const Model& model, std::vector<View>& children) {
  if (auto status = status_bar(model)) children.push_back(std::move(*status));
}

View passphrase_screen(const Model& model, const Palettes& palettes) {
  std::vector<View> children;
  children.push_back(header_view(model));
  children.push_back(unlock_view(model, palettes.input));
  add_status(model, children);
  return screen(model, std::move(children));
}

View drawing_screen(const Model& model, View panel, const Palettes& palettes) {
  std::vector<View> area;
  area.push_back(std::move(panel));
  if (auto popup = texto_overlay(model, palettes.input)) area.push_back(std::move(*popup));
  std::vector<View> children;
  children.push_back(header_view(model));
  children.push_back(body_row(std::move(area)));
  add_status(model, children);
  return screen(model, std::move(children));
}

// What floats over the canvas (the cord's card, the resonance panel, the naming
// field), over the part of the canvas left of the editor. It comes after the left
// panel, which a floating panel only covers where the canvas between the side panels
// is narrower than itself, and before the editor, which it never reaches.
std::optional<View> floating_layer(const Model& model, const Palettes& palettes) {
  std::vector<View> floating;
  if (auto card = tarjeta_cuerda(model)) floating.push_back(std::move(*card));
  if (auto resonance = resonancia_panel(model)) floating.push_back(std::move(*resonance));
  if (auto naming = nombre_overlay(model, palettes.input)) floating.push_back(std::move(*naming));
  if (floating.empty()) return std::nullopt;
  const float right = model.selected ? SIDE_MARGIN + EDITOR_WIDTH : CANVAS_PAD;
  return View()
      .style([right](layout::Style& s) {
        absolute(s);
        s.inset.left = Inset::length(CANVAS_PAD);
        s.inset.top = Inset::length(CANVAS_PAD);
        s.inset.bottom = Inset::length(CANVAS_PAD);
        s.inset.right = Inset::length(right);
      })
      .children(std::move(floating));
}

View main_screen(const Model& model, ViewTables& tables, const Palettes& palettes, const env::Clock& clock) {
  std::vector<View> body;
  body.push_back(cuerdas_panel(model, tables, {}, clock));
  if (model.receive_open) {
    body.push_back(overlay_left(receive_panel(model, tables, palettes.list, palettes.input), LEFT_PANEL_WIDTH));
  } else if (model.show_list) {
    body.push_back(
        overlay_left(list_panel(model, tables, palettes.list, palettes.input, clock), LEFT_PANEL_WIDTH));
  }
  if (auto floating = floating_layer(model, palettes)) body.push_back(std::move(*floating));
  if (model.selected) {
    body.push_back(overlay_right(model, editor_panel(model, palettes.input, palettes.editor), EDITOR_WIDTH));
  }

  std::vector<View> children;
  children.push_back(menubar_strip(model));
  children.push_back(header_view(model));
  children.push_back(captura_bar(model, palettes.input));
  children.push_back(sueltos_strip(model, tables, clock));
  children.push_back(body_row(std::move(body)));
  add_status(model, children);
  return screen(model, std::move(children)).on_right_click_at([](float x, float y, float, float) {
    return Msg{msg::OpenEditMenu{x, y}};
  });
}

}  // namespace

View main_view(const Model& model, ViewTables& tables, const env::Clock& clock) {
  const Palettes palettes(model.theme);
  if (model.unlock_open) return passphrase_screen(model, palettes);
  if (auto drawing = dibujo_panel(model)) return drawing_screen(model, std::move(*drawing), palettes);
  return main_screen(model, tables, palettes, clock);
}

std::optional<View> overlay_view(const Model& model) {
  if (model.unlock_open) return std::nullopt;
  return menus_overlay(model);
}

}  // namespace vormo_app::panels

namespace vormo_app {

VormoApp::View VormoApp::view(const Model& model, Side& side) {
  return panels::main_view(model, side.view);
}

std::optional<VormoApp::View> VormoApp::view_overlay(const Model& model, Side&) {
  return panels::overlay_view(model);
}

}  // namespace vormo_app
