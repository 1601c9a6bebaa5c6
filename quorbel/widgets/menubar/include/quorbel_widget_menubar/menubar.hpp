#pragma once
// The menubar: a window's strip of menu titles and, while a menu is open, its dropdown
// drawn as a context menu in the overlay, with the keyboard helpers that move the
// highlight in the open menu and find the command of a row. Stateless: which menu is open
// and which row is highlighted live in the application's model; every message comes from
// the description's closures.
//
// Dropdown rows are the menu's items with a separator row inserted before each item
// (but the first) that asks for one; highlights and row indices count those rows.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app_bus/menu.hpp"
#include "quorbel_compositor/view.hpp"
#include "quorbel_theme/theme.hpp"
#include "quorbel_widget_context_menu/context_menu.hpp"
#include "quorbel_widget_erasure/erased.hpp"

namespace quorbel_widget_menubar {

using quorbel_widget_context_menu::ContextMenuItem;
using quorbel_widget_context_menu::NO_INDEX;

// Opens a menu (an index) or closes the open one (none).
template <class Msg>
using OpenFn = quorbel_compositor::SharedFn<Msg(std::optional<std::size_t>)>;
// Runs an entry's command id.
template <class Msg>
using CommandFn = quorbel_compositor::SharedFn<Msg(std::string_view)>;

// The description both builders read. `menus` and `theme` are borrowed for the call.
template <class Msg>
struct MenuBarSpec {
  std::optional<std::size_t> open{};
  const app_bus::AppMenu& menus;
  const quorbel_theme::Theme& theme;
  OpenFn<Msg> on_open{};
  CommandFn<Msg> on_command{};
  float bounds_width = 0, bounds_height = 0;  // the area the dropdown stays inside
  float bar_height = 0;                       // the strip's height; the dropdown hangs from it
};

struct DropdownItems {
  std::vector<ContextMenuItem> items;
  std::vector<std::optional<std::string>> commands;  // index for index; none for separators
};

// The rows of one menu's dropdown and their command ids.
DropdownItems dropdown_items(const app_bus::Menu& menu);

// The highlight after a step of `step` in menu `menu` from `current` (NO_INDEX: none):
// wraps, skips separators and disabled rows. None for a menu past the last, an empty
// menu or one with nothing to highlight.
std::optional<std::size_t> menubar_nav(const app_bus::AppMenu& menus, std::size_t menu, std::size_t current,
                                       std::int32_t step);

// The command id of row `entry` of menu `menu`; none for a separator or past either end.
std::optional<std::string> menubar_command_at(const app_bus::AppMenu& menus, std::size_t menu,
                                              std::size_t entry);

// A title button's width (its text at 13 px plus 20 of padding) and the 2-pixel gap after it.
float approx_title_width(std::string_view title);

namespace detail {

using quorbel_compositor::ErasedMsg;

template <class Msg>
MenuBarSpec<ErasedMsg> erased_spec(const MenuBarSpec<Msg>& s) {
  return {s.open,
          s.menus,
          s.theme,
          quorbel_widget_erasure::erased_fn(s.on_open),
          quorbel_widget_erasure::erased_fn(s.on_command),
          s.bounds_width,
          s.bounds_height,
          s.bar_height};
}

quorbel_compositor::ViewNode titles_row_node(const MenuBarSpec<ErasedMsg>& spec, bool in_overlay);
std::optional<quorbel_compositor::ViewNode> overlay_node(const MenuBarSpec<ErasedMsg>& spec,
                                                         std::size_t highlight, float progress);

}  // namespace detail

// The strip of title buttons. In the overlay (over an open menu) pointing at another
// title opens it; in the main view hovering does nothing.
template <class Msg>
quorbel_compositor::View<Msg> titles_row(const MenuBarSpec<Msg>& spec, bool in_overlay) {
  return quorbel_compositor::View<Msg>(detail::titles_row_node(detail::erased_spec(spec), in_overlay));
}

// The open menu's dropdown under its title with the strip drawn again above the dismiss
// layer; none when no menu is open. `progress` is the opening animation, 0 to 1.
template <class Msg>
std::optional<quorbel_compositor::View<Msg>> menubar_overlay_core(const MenuBarSpec<Msg>& spec,
                                                                  std::size_t highlight, float progress) {
  auto node = detail::overlay_node(detail::erased_spec(spec), highlight, progress);
  if (!node) return std::nullopt;
  return quorbel_compositor::View<Msg>(std::move(*node));
}

}  // namespace quorbel_widget_menubar
