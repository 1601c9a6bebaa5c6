// The menubar strip of the main screen and the menus of the overlay layer.

#include <utility>

#include "quorbel_widget_context_menu/context_menu.hpp"
#include "style.hpp"
#include "vormo_app/app_menu.hpp"
#include "vormo_app/panels.hpp"

namespace vormo_app::panels {

using namespace style;
namespace msg = modelo::msg;

namespace {

// Draws the menubar in two places from one kind of spec: the titles in the main screen, the opened
// menu in the overlay layer. Both build it here with the same bounds and theme, so titles and menu
// agree. An open edit menu takes the overlay first, and the menubar's part is then not built.
quorbel_widget_menubar::MenuBarSpec<Msg> bar_of(const app_bus::AppMenu& menus, const Model& model) {
  return menubar_spec(menus, model, model.theme, MENU_BOUNDS_WIDTH, MENU_BOUNDS_HEIGHT);
}

View edit_menu(const Model& model, std::pair<float, float> at) {
  auto spec = quorbel_widget_edit_menu::edit_context_menu<Msg>(
      [](quorbel_widget_edit_menu::EditMenuAction action) {
        return Msg{msg::EditMenuAction{static_cast<std::uint8_t>(action)}};
      },
      at.first, at.second, MENU_BOUNDS_WIDTH, MENU_BOUNDS_HEIGHT, model.theme, focused_edit_flags(model),
      Msg{msg::CloseMenus{}});
  // Highlight and opening progress are read from the model on each build.
  spec.highlight = model.edit_menu_hover;
  quorbel_widget_context_menu::ContextMenuExtras<Msg> extras;
  extras.appear = edit_menu_progress(model);
  return quorbel_widget_context_menu::context_menu_view_ex(std::move(spec), std::move(extras));
}

}  // namespace

View menubar_strip(const Model& model) {
  // Held in a local so that the menus outlive the spec made from them.
  const auto menus = app_menu(model);
  return quorbel_widget_menubar::titles_row(bar_of(menus, model), false);
}

std::optional<View> menus_overlay(const Model& model) {
  if (model.edit_menu_at) return edit_menu(model, *model.edit_menu_at);
  const auto menus = app_menu(model);
  return quorbel_widget_menubar::menubar_overlay_core(bar_of(menus, model), model.menubar_hover,
                                                      menubar_progress(model));
}

}  // namespace vormo_app::panels
