/*
 * Builds menus by chaining calls that each return the extended value. On a temporary the chain
 * moves the contents along, while on a named object it works on a copy and leaves the original as
 * it was; AppMenu::standard uses the first form.
 */
#include "app_bus/menu.hpp"

#include <utility>

namespace app_bus {

MenuItem::MenuItem(std::string label, std::string command)
    : label(std::move(label)), command(std::move(command)) {}

Menu Menu::item(MenuItem item) && {
  items.push_back(std::move(item));
  return std::move(*this);
}

Menu Menu::item(MenuItem item) const& {
  // The copy is a temporary, so this call picks the && overload above instead of calling itself.
  return Menu(*this).item(std::move(item));
}

AppMenu AppMenu::menu(Menu menu) && {
  menus.push_back(std::move(menu));
  return std::move(*this);
}

AppMenu AppMenu::menu(Menu menu) const& {
  return AppMenu(*this).menu(std::move(menu));
}

AppMenu AppMenu::menu(std::string title, std::vector<MenuItem> items) && {
  return std::move(*this).menu(Menu{std::move(title), std::move(items)});
}

AppMenu AppMenu::menu(std::string title, std::vector<MenuItem> items) const& {
  return AppMenu(*this).menu(std::move(title), std::move(items));
}

namespace {

MenuItem stock(const char* label, const char* command, const char* shortcut, bool separator_before = false) {
  MenuItem item(label, command);
  // The null check must stay: a std::string cannot be built from a null pointer.
  if (shortcut) item.shortcut = shortcut;
  item.separator_before = separator_before;
  return item;
}

}  // namespace

// Menus and items appear in call order; the trailing true on "Cerrar" and "Cortar" asks for a
// separator before them.
AppMenu AppMenu::standard() {
  return AppMenu()
      .menu("Archivo",
            {stock("Nuevo", "file.new", "Ctrl+N"), stock("Abrir\u2026", "file.open", "Ctrl+O"),
             stock("Guardar", "file.save", "Ctrl+S"), stock("Cerrar", "file.close", "Ctrl+W", true)})
      .menu("Editar", {stock("Deshacer", "edit.undo", "Ctrl+Z"), stock("Rehacer", "edit.redo", "Ctrl+Y"),
                       stock("Cortar", "edit.cut", "Ctrl+X", true), stock("Copiar", "edit.copy", "Ctrl+C"),
                       stock("Pegar", "edit.paste", "Ctrl+V")})
      .menu("Ayuda", {stock("Atajos", "help.shortcuts", "F1"), stock("Acerca de", "help.about", nullptr)});
}

}  // namespace app_bus
