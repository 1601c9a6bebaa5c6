#pragma once
// The notebook's menubar: its five menus rebuilt from the model whenever they
// are needed, the description the menubar widget draws, what each command id
// does, the edit actions shared by "Editar" and the right-click edit menu, and
// the opening animation of both menus.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

#include "app_bus/menu.hpp"
#include "env/env.hpp"
#include "quorbel_motion/tween.hpp"
#include "quorbel_widget_edit_menu/edit_menu.hpp"
#include "quorbel_widget_menubar/menubar.hpp"
#include "vormo_app/editing.hpp"
#include "vormo_app/model.hpp"

namespace vormo_app {

// The strip's height; the views pass these bounds for the dropdown.
inline constexpr float MENUBAR_HEIGHT = 30.0f;
inline constexpr float MENU_BOUNDS_WIDTH = 1280.0f;
inline constexpr float MENU_BOUNDS_HEIGHT = 760.0f;
// How long a menu takes to appear.
inline constexpr std::chrono::milliseconds MENU_OPENING{80};

inline constexpr std::string_view ABOUT_STATUS = "vormo · cuaderno de resonancia P2P soberano";

// "Archivo", "Editar", "Cuerda", "Compartir", "Ayuda", with each item's
// enabled flag read from the model.
app_bus::AppMenu app_menu(const modelo::Model& model);

// The description of the strip and of the open menu's dropdown. `menus` and
// `theme` are borrowed: they must outlive the description.
quorbel_widget_menubar::MenuBarSpec<modelo::Msg> menubar_spec(const app_bus::AppMenu& menus,
                                                              const modelo::Model& model,
                                                              const modelo::Theme& theme, float bounds_width,
                                                              float bounds_height);

// What the edit actions can do to the focused field; with no field only
// pasting is offered.
quorbel_widget_edit_menu::EditFlags focused_edit_flags(const modelo::Model& model);

// The message a command id stands for; none for an unknown id, for
// "help.about" (it only sets the status) and for a note or cord command with
// nothing selected.
std::optional<modelo::Msg> menu_command_message(const modelo::Model& model, std::string_view id);

// Closes the menubar menu and runs the command's message inside this update,
// its effects joining `effects`; an unknown id, or one whose note or cord is
// not selected, does nothing more.
modelo::Model handle_menu_command(modelo::Model model, std::string_view id, effect::Effects& effects);

// Closes the edit menu and applies the action (0 undo … 6 select all) to the
// focused field; a note field that changed is written back to its note.
modelo::Model apply_edit_menu_action(modelo::Model model, std::uint8_t action, effect::Effects& effects);

// A menu's opening: from now, MENU_OPENING long, easing out, towards 1.
quorbel_motion::Tween<float> opening_tween(const env::Clock& clock = env::system_clock());
// The tween's current value: it runs from 0 to its `value`.
float tween_value(const quorbel_motion::Tween<float>& tween, const env::Clock& clock = env::system_clock());
// How far the menubar dropdown and the edit menu have appeared, 0 to 1.
float menubar_progress(const modelo::Model& model, const env::Clock& clock = env::system_clock());
float edit_menu_progress(const modelo::Model& model, const env::Clock& clock = env::system_clock());

}  // namespace vormo_app
