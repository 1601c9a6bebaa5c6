// A context menu with every kind of row and an open submenu, rendered headless and
// compared with its reference image.

#include <gtest/gtest.h>

#include "quorbel_widget_context_menu/context_menu.hpp"
#include "quorbel_widget_testing/headless.hpp"

namespace {
using namespace quorbel_widget_context_menu;

// Sets only the label, glyph and shortcut. The other fields keep their defaults, so the test adds
// the check mark, submenu, disabled state and danger look to the returned item.
ContextMenuItem row(std::string label, std::optional<std::string> glyph = std::nullopt,
                    std::optional<std::string> shortcut = std::nullopt) {
  ContextMenuItem i;
  i.label = std::move(label);
  i.glyph = std::move(glyph);
  i.shortcut = std::move(shortcut);
  return i;
}

TEST(ContextMenuReference, RowsOfEveryKindWithAnOpenSubmenu) {
  const quorbel_theme::Theme theme = quorbel_theme::Theme::dark();
  ContextMenuItem separator;
  separator.separator = true;
  ContextMenuItem pinned = row("Fijar arriba", "\u2605");
  pinned.checked = true;
  ContextMenuItem move = row("Mover a", "\u25B8");
  move.submenu = {row("Cuerda 1"), row("Cuerda 2", std::nullopt, "Alt+2")};
  ContextMenuItem archived = row("Archivar", "\u25A4", "Ctrl+E");
  archived.enabled = false;
  ContextMenuItem remove = row("Eliminar", "\u2717", "Supr");
  remove.danger = true;

  // Rows count from 0 with the separator included: Copiar 0, Renombrar 1, separator 2, Fijar
  // arriba 3, Mover a 4, Archivar 5, Eliminar 6. The highlight at 0 is therefore on Copiar.
  const ContextMenuSpec<int> spec{
      .items = {row("Copiar", "\u29C9", "Ctrl+C"), row("Renombrar", "\u270E", "F2"), separator, pinned, move,
                archived, remove},
      .title = "Nota",
      .on_dismiss = 0,
      .on_pick = PickFn<int>([](std::size_t i) { return int(i); }),
      .x = 12,
      .y = 10,
      .bounds_width = 540,
      .bounds_height = 300,
      .highlight = 0,
      .style = ContextMenuStyle::from_theme(theme)};
  // Index 4 is Mover a, the one row given a submenu, so a row inserted above it means changing
  // this number too.
  const ContextMenuExtras<int> extras{
      .open_submenu = 4, .on_pick_sub = SubPickFn<int>([](std::size_t, std::size_t) { return 0; })};
  // The same 540 by 300 is used for the menu's bounds, the layout and the rendered image, so
  // change all of them together.
  const auto laid = quorbel_widget_testing::lay_out(context_menu_view_ex(spec, extras).into_node(), 540, 300);
  const scene::RgbaImage image = quorbel_widget_testing::render(laid, 540, 300, theme.palette[0]);
  EXPECT_TRUE(quorbel_widget_testing::matches_reference(image, "context_menu"));
}

}  // namespace
