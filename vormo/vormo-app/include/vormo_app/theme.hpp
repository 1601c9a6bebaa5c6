#pragma once
// The notebook's colour theme and the palettes of the widgets it hands it to.

#include "quorbel_theme/theme.hpp"
#include "quorbel_widget_list/list.hpp"
#include "text-editor/view.hpp"
#include "text-input/view.hpp"

namespace vormo_app::modelo {

using quorbel_theme::Theme;

// The notebook's theme: "Dark", whose entry 0 is the screen's background.
inline Theme dark_theme() {
  return Theme::dark();
}

// Entries 3, 4, 13, 14, 9, 11, 9, 7; the other fields as the type's defaults.
quorbel_widget_text_input::TextInputPalette text_input_palette(const Theme& theme);
// Entries 3, 1, 7, 2, 9, 10, 9, 15, 6, 6, 12, two fixed diagnostic colours, entry 10.
quorbel_widget_text_editor::view::EditorPalette editor_palette(const Theme& theme);
// Entries 1, 7, 15 at 0.22 of its alpha, 9, 10, 8, 15 at 0.4 of its alpha.
quorbel_widget_list::ListPalette list_palette(const Theme& theme);

}  // namespace vormo_app::modelo
