#include "vormo_app/theme.hpp"

namespace vormo_app::modelo {

using scene::Color;

Theme dark_theme() {
  return Theme{
      "Dark",
      {
          Color::from_rgba8(0x0e, 0x10, 0x16),  // 0 screen background
          Color::from_rgba8(0x16, 0x1a, 0x24),  // 1
          Color::from_rgba8(0x12, 0x16, 0x1e),  // 2
          Color::from_rgba8(0x10, 0x14, 0x1c),  // 3
          Color::from_rgba8(0x14, 0x1a, 0x26),  // 4
          Color::from_rgba8(0x24, 0x2a, 0x38),  // 5
          Color::from_rgba8(0x36, 0x40, 0x56),  // 6
          Color::from_rgba8(0x3a, 0x4e, 0x80),  // 7
          Color::from_rgba8(0x24, 0x2c, 0x3c),  // 8
          Color::from_rgba8(0xd6, 0xde, 0xe8),  // 9
          Color::from_rgba8(0x8c, 0x98, 0xaa),  // 10
          Color::from_rgba8(0x5f, 0x69, 0x7a),  // 11
          Color::from_rgba8(0xdc, 0x6e, 0x6e),  // 12
          Color::from_rgba8(0x2e, 0x36, 0x46),  // 13
          Color::from_rgba8(0x6e, 0x8c, 0xdc),  // 14
          Color::from_rgba8(0x6e, 0x8c, 0xdc),  // 15, the same as 14
      },
  };
}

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
  out.diagnostic_1 = Color::from_rgba8(0xe5, 0xc0, 0x7b);
  out.diagnostic_2 = Color::from_rgba8(0x61, 0xaf, 0xef);
  out.diagnostic_3 = p[10];
  return out;
}

}  // namespace vormo_app::modelo
