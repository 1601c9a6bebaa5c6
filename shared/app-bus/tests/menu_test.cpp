/*
 * Builds menu bars through the chained item and menu calls, checks the contents of the standard
 * bar, and takes a small bar through the compact encoding and back. Menus and items compare by
 * value, so whole bars can be checked with one comparison.
 */
#include "app_bus/menu.hpp"

#include <gtest/gtest.h>

namespace {
using namespace app_bus;

TEST(MenuItem, StartsEnabledWithNoShortcutGlyphOrSeparator) {
  const MenuItem item("", "");
  EXPECT_EQ(item.label, "");
  EXPECT_EQ(item.command, "");
  EXPECT_FALSE(item.shortcut);
  EXPECT_FALSE(item.glyph);
  EXPECT_TRUE(item.enabled);
  EXPECT_FALSE(item.separator_before);
}

TEST(Menu, ItemsAppendInOrderAndBothBarFormsAgree) {
  const MenuItem open("Abrir", "file.open");
  // The same item goes in twice on purpose: neither labels nor commands have to be unique, and
  // nothing is merged.
  const Menu menu = Menu{"Archivo"}.item(open).item(open).item(MenuItem("Cerrar", "file.close"));
  ASSERT_EQ(menu.items.size(), 3u);
  EXPECT_EQ(menu.items[0], menu.items[1]);
  EXPECT_EQ(menu.items[2].command, "file.close");

  const AppMenu by_menu = AppMenu().menu(menu).menu(Menu{"Ayuda"});
  const AppMenu by_title = AppMenu().menu("Archivo", menu.items).menu("Ayuda", {});
  EXPECT_EQ(by_menu, by_title);
  ASSERT_EQ(by_menu.menus.size(), 2u);
  EXPECT_EQ(by_menu.menus[1].title, "Ayuda");

  // The lvalue forms leave their source as it was.
  const AppMenu empty;
  // empty is const, so the call works on a copy and returns the longer bar.
  EXPECT_EQ(empty.menu(menu).menus.size(), 1u);
  EXPECT_TRUE(empty.menus.empty());
}

TEST(StandardBar, ThreeMenusOfFourFiveAndTwoItems) {
  const AppMenu bar = AppMenu::standard();
  ASSERT_EQ(bar.menus.size(), 3u);
  EXPECT_EQ(bar.menus[0].title, "Archivo");
  EXPECT_EQ(bar.menus[1].title, "Editar");
  EXPECT_EQ(bar.menus[2].title, "Ayuda");
  EXPECT_EQ(bar.menus[0].items.size(), 4u);
  EXPECT_EQ(bar.menus[1].items.size(), 5u);
  EXPECT_EQ(bar.menus[2].items.size(), 2u);

  // Items are found by position, so inserting or moving one in the standard bar shifts these
  // cases. The separator flag sits on the item that opens a new group, such as Cortar after the
  // undo items.
  const struct {
    std::size_t menu, item;
    const char* label;
    const char* command;
    std::optional<std::string> shortcut;
    bool separator_before;
  } cases[] = {
      {0, 1, "Abrir\xE2\x80\xA6", "file.open", "Ctrl+O", false},  // one ellipsis character
      {0, 3, "Cerrar", "file.close", "Ctrl+W", true},
      {1, 0, "Deshacer", "edit.undo", "Ctrl+Z", false},
      {1, 2, "Cortar", "edit.cut", "Ctrl+X", true},
      {1, 4, "Pegar", "edit.paste", "Ctrl+V", false},
      {2, 0, "Atajos", "help.shortcuts", "F1", false},
      {2, 1, "Acerca de", "help.about", std::nullopt, false},
  };
  for (const auto& c : cases) {
    const MenuItem& item = bar.menus[c.menu].items[c.item];
    EXPECT_EQ(item.label, c.label);
    EXPECT_EQ(item.command, c.command);
    EXPECT_EQ(item.shortcut, c.shortcut) << c.command;
    EXPECT_EQ(item.separator_before, c.separator_before) << c.command;
  }
  for (const Menu& m : bar.menus) {
    for (const MenuItem& item : m.items) {
      EXPECT_TRUE(item.enabled) << item.command;
      EXPECT_FALSE(item.glyph) << item.command;
    }
  }
}

TEST(MenuRecords, CompactFormIsFieldsInOrder) {
  MenuItem item("Ab", "f.o");
  item.shortcut = "K";
  item.separator_before = true;
  const AppMenu bar = AppMenu().menu("M", {item});
  // Counts and lengths come before their contents, as in 2, 'A', 'b'. An optional field is one
  // flag byte, followed by the value only when it is 1: the shortcut is 1, then length 1, then
  // 'K', while the missing glyph is a single 0. Reordering the fields would change these bytes.
  const compact::Bytes expected = {
      1,                 // menus
      1, 'M',            // title
      1,                 // items
      2, 'A', 'b',       // label
      3, 'f', '.', 'o',  // command
      1, 1,   'K',       // shortcut
      0,                 // no glyph
      1,                 // enabled
      1,                 // separator before
  };
  EXPECT_EQ(compact::encode_compact(bar), expected);
  const auto back = compact::decode_compact<AppMenu>(expected);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, bar);
  // A flag byte other than 0 or 1 is refused.
  compact::Bytes bad = expected;
  // The last byte is the separator flag of the only item, so the 2 lands on a bool.
  bad.back() = 2;
  EXPECT_FALSE(compact::decode_compact<AppMenu>(bad));
}

}  // namespace
