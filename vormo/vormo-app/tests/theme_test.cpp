/*
 * Checks the dark theme's sixteen colours and the palettes that the text input, the editor and the
 * list take from a theme. The entries are pinned by value first; the palettes are then compared
 * with the widgets' defaults and with single theme entries by index.
 */
#include "vormo_app/theme.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace vormo_app::modelo;

TEST(Theme, DarkPaletteEntries) {
  const auto theme = dark_theme();
  const unsigned hex[16] = {0x0e1016, 0x161a24, 0x12161e, 0x10141c, 0x141a26, 0x242a38, 0x364056, 0x3a4e80,
                            0x242c3c, 0xd6dee8, 0x8c98aa, 0x5f697a, 0xdc6e6e, 0x2e3646, 0x6e8cdc, 0x6e8cdc};
  for (int i = 0; i < 16; ++i) {
    const auto& c = theme.palette[static_cast<std::size_t>(i)];
    // Rounds instead of truncating, since a channel stored as a float may come back slightly under
    // its byte value.
    const unsigned packed = static_cast<unsigned>(std::lround(c.r * 255)) << 16 |
                            static_cast<unsigned>(std::lround(c.g * 255)) << 8 |
                            static_cast<unsigned>(std::lround(c.b * 255));
    EXPECT_EQ(packed, hex[i]) << "entry " << i;
    EXPECT_EQ(c.a, 1.0f) << "entry " << i;
  }
}

// The widgets' own defaults are the dark theme's colours.
TEST(Theme, DarkPalettesEqualTheWidgetDefaults) {
  const auto theme = dark_theme();
  EXPECT_EQ(text_input_palette(theme), quorbel_widget_text_input::TextInputPalette{});
  EXPECT_EQ(editor_palette(theme), quorbel_widget_text_editor::view::EditorPalette{});
}

TEST(Theme, PalettesFollowTheThemeEntries) {
  auto theme = dark_theme();
  // Entries 14 and 15 are equal in the dark theme, so a palette reading the wrong one would go
  // unnoticed there. Here each entry gets its own red, such as 3/16 = 0.1875 for entry 3.
  for (std::size_t i = 0; i < theme.palette.size(); ++i) theme.palette[i] = scene::Color{i / 16.0f, 0, 0, 1};
  const auto ti = text_input_palette(theme);
  EXPECT_EQ(ti.fondo, theme.palette[3]);
  EXPECT_EQ(ti.borde_foco, theme.palette[14]);
  EXPECT_EQ(ti.seleccion, theme.palette[7]);
  const auto ed = editor_palette(theme);
  EXPECT_EQ(ed.gutter_background, theme.palette[1]);
  EXPECT_EQ(ed.caret, theme.palette[15]);
  EXPECT_EQ(ed.diagnostic_3, theme.palette[10]);
}

TEST(Theme, ListPaletteSoftensTheAccent) {
  const auto theme = dark_theme();
  const auto list = list_palette(theme);
  EXPECT_EQ(list.background, theme.palette[1]);
  EXPECT_EQ(list.selected_bg, theme.palette[7]);
  EXPECT_EQ(list.text, theme.palette[9]);
  EXPECT_EQ(list.muted, theme.palette[10]);
  EXPECT_EQ(list.hover_bg, theme.palette[8]);
  const auto accent = theme.palette[15];
  // The soft and strong accents keep the colour of entry 15 and differ from it only in alpha.
  EXPECT_EQ(list.accent_soft, (scene::Color{accent.r, accent.g, accent.b, 0.22f}));
  EXPECT_EQ(list.accent_strong, (scene::Color{accent.r, accent.g, accent.b, 0.4f}));
}

}  // namespace
