/*
 * Maps the theme's indexed palette onto the colour structures of the text input, text editor and
 * list widgets. Each function reads the theme and returns a new value. Entry 9 is the text and
 * entry 7 the selection in all three, so changing one of them alters every widget.
 */
#include "vormo_app/theme.hpp"

namespace vormo_app::modelo {

using scene::Color;

quorbel_widget_text_input::TextInputPalette text_input_palette(const Theme& theme) {
  const auto& p = theme.palette;
  quorbel_widget_text_input::TextInputPalette out;
  out.fondo = p[3];
  out.fondo_foco = p[4];
  out.borde = p[13];
  out.borde_foco = p[14];
  out.texto = p[9];
  out.placeholder = p[11];
  out.caret = p[9];
  out.seleccion = p[7];
  return out;
}

quorbel_widget_text_editor::view::EditorPalette editor_palette(const Theme& theme) {
  const auto& p = theme.palette;
  quorbel_widget_text_editor::view::EditorPalette out;
  out.background = p[3];
  out.gutter_background = p[1];
  out.selection = p[7];
  out.current_line = p[2];
  out.text = p[9];
  out.line_number = p[10];
  out.current_line_number = p[9];
  out.caret = p[15];
  out.bracket_match = p[6];
  out.reserve = p[6];
  out.diagnostic_0 = p[12];
  // Diagnostics 1 and 2 are fixed colours and do not follow the theme.
  out.diagnostic_1 = Color::from_rgba8(0xe5, 0xc0, 0x7b);
  out.diagnostic_2 = Color::from_rgba8(0x61, 0xaf, 0xef);
  out.diagnostic_3 = p[10];
  return out;
}

// Both accents are entry 15, the editor's caret colour, with its alpha multiplied by 0.22 and 0.4.
quorbel_widget_list::ListPalette list_palette(const Theme& theme) {
  const auto& p = theme.palette;
  return quorbel_widget_list::ListPalette{
      .background = p[1],
      .selected_bg = p[7],
      .accent_soft = p[15].multiplied_alpha(0.22f),
      .text = p[9],
      .muted = p[10],
      .hover_bg = p[8],
      .accent_strong = p[15].multiplied_alpha(0.4f),
  };
}

}  // namespace vormo_app::modelo
