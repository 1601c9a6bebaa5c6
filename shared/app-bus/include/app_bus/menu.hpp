#pragma once
// The menu model of an application's menu bar: titled menus of items, each with a
// label, the command id reported when it is picked, an optional shortcut text and
// glyph, and two flags. It only builds the model; the menubar widget draws it and
// the application gives the command ids their meaning.
//
//     app_bus::AppMenu bar = app_bus::AppMenu()
//         .menu("Archivo", {app_bus::MenuItem("Nuevo", "file.new")})
//         .menu(app_bus::Menu{"Ayuda"}.item(app_bus::MenuItem("Atajos", "help.shortcuts")));

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "compact/compact.hpp"

namespace app_bus {

struct MenuItem {
  std::string label;
  std::string command;                  // dotted lower-case words: "file.open"
  std::optional<std::string> shortcut;  // display only: "Ctrl+O"
  std::optional<std::string> glyph;     // an icon glyph shown before the label
  bool enabled = true;                  // false: drawn disabled, never picked
  bool separator_before = false;        // a separator line above the item

  MenuItem() = default;
  // No shortcut, no glyph, enabled, no separator before it.
  MenuItem(std::string label, std::string command);

  bool operator==(const MenuItem&) const = default;
  COMPACT_FIELDS(label, command, shortcut, glyph, enabled, separator_before)
};

struct Menu {
  std::string title;
  std::vector<MenuItem> items;

  Menu() = default;
  // A menu starts as its title with no items.
  explicit Menu(std::string title, std::vector<MenuItem> items = {})
      : title(std::move(title)), items(std::move(items)) {}

  // The menu with `item` appended.
  [[nodiscard]] Menu item(MenuItem item) &&;
  [[nodiscard]] Menu item(MenuItem item) const&;

  bool operator==(const Menu&) const = default;
  COMPACT_FIELDS(title, items)
};

struct AppMenu {
  std::vector<Menu> menus;  // left to right

  // The bar with `menu` appended.
  [[nodiscard]] AppMenu menu(Menu menu) &&;
  [[nodiscard]] AppMenu menu(Menu menu) const&;
  // The bar with a menu of that title and those items appended.
  [[nodiscard]] AppMenu menu(std::string title, std::vector<MenuItem> items) &&;
  [[nodiscard]] AppMenu menu(std::string title, std::vector<MenuItem> items) const&;

  // The stock bar: "Archivo" (4 items), "Editar" (5) and "Ayuda" (2).
  static AppMenu standard();

  bool operator==(const AppMenu&) const = default;
  COMPACT_FIELDS(menus)
};

}  // namespace app_bus
