#pragma once
// The notebook's screens and panels: pure functions of the model, rebuilt on
// every frame (what they work out of the notes is kept beside the model while
// nothing it was made from changed: view_tables.hpp). Clicking anything only
// yields a message; the update step does the work. A panel that may be hidden
// returns nothing when it is.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "env/env.hpp"
#include "quorbel_compositor/view.hpp"
#include "vormo_app/model.hpp"
#include "vormo_app/theme.hpp"
#include "vormo_app/view_tables.hpp"

namespace vormo_app::panels {

using View = quorbel_compositor::View<modelo::Msg>;
using modelo::Model;
using modelo::Msg;
using quorbel_widget_list::ListPalette;
using quorbel_widget_text_editor::view::EditorPalette;
using quorbel_widget_text_input::TextInputPalette;
using Palette = std::array<scene::Color, quorbel_theme::Theme::PALETTE_SIZE>;

// ---- building blocks ----
// A caption above a control.
View field(const Model& model, std::string caption, View control);
// How wide a `button` is.
enum class ButtonWidth : std::uint8_t {
  Fixed,    // at least 72, growing 7.2 per character (`button_width`)
  Label,    // its label's text and the padding
  Shrinks,  // `Fixed` while there is room; narrower in a full row, the label then cut with "…"
};
// A text button 26 high.
View button(std::string_view label, scene::Color background, scene::Color text, Msg msg,
            ButtonWidth width = ButtonWidth::Fixed);
// The same button as the stop `key` (`modelo::tab_key`) of the Tab round: the
// focus arriving there is held on it, and a ring shows it while it is.
View button(const Model& model, std::uint64_t key, std::string_view label, scene::Color background,
            scene::Color text, Msg msg, ButtonWidth width = ButtonWidth::Fixed);
// The width `button` gives a label.
float button_width(std::string_view label);
// A note as the note list shows it: its glyph, its title, a mark for a drawing.
std::string row_label(const Model& model, const vormo_core::note::Note& note, std::uint64_t now);
// Makes `child` take the remaining height of a column.
View wrap_panel(View child);
// The title with the counts, and the five buttons of the window's top.
View header_view(const Model& model);
// The status line; nothing without a status text.
std::optional<View> status_bar(const Model& model);

// ---- capture bar, loose-notes strip, note list ----
View captura_bar(const Model& model, const TextInputPalette& input);
View sueltos_strip(const Model& model, ViewTables& tables, const env::Clock& clock = env::system_clock());
View list_panel(const Model& model, ViewTables& tables, const ListPalette& list, const TextInputPalette& input,
                const env::Clock& clock = env::system_clock());
// The title or body holds the (non-empty) query, ignoring case, or a tag does.
bool note_matches(const vormo_core::note::Note& note, std::string_view query);

// ---- note editor ----
View editor_panel(const Model& model, const TextInputPalette& input, const EditorPalette& editor);

// ---- over the cords canvas ----
std::optional<View> tarjeta_cuerda(const Model& model);
std::optional<View> resonancia_panel(const Model& model);
std::optional<View> nombre_overlay(const Model& model, const TextInputPalette& input);

// ---- sharing ----
View unlock_view(const Model& model, const TextInputPalette& input);
View receive_panel(const Model& model, ViewTables& tables, const ListPalette& list,
                   const TextInputPalette& input);

// ---- the cords canvas and the frames floating over it ----
// Paints the cords laid out at the clock's time; `overlays` float over it.
View cuerdas_panel(const Model& model, ViewTables& tables, std::vector<View> overlays,
                   const env::Clock& clock = env::system_clock());
View overlay_left(View content, float width);
// With a close bar whose button commits and closes the editor, in the model's colours.
View overlay_right(const Model& model, View content, float width);

// ---- the drawing panel ----
std::optional<View> dibujo_panel(const Model& model);
std::optional<View> texto_overlay(const Model& model, const TextInputPalette& input);

// ---- menus ----
// The menubar's titles above the header.
View menubar_strip(const Model& model);
// The edit menu when it is open, else the open menubar menu's dropdown.
std::optional<View> menus_overlay(const Model& model);

// ---- the screens ----
// Passphrase, drawing or main screen, by what is open, at the clock's time.
View main_view(const Model& model, ViewTables& tables, const env::Clock& clock = env::system_clock());
std::optional<View> overlay_view(const Model& model);

}  // namespace vormo_app::panels
