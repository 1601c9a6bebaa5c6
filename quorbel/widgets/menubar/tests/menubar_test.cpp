/*
 * Checks the menubar from row building up to a rendered picture. The closures in Fixture turn each
 * callback into an Open or Command value, so a test reads the message stored on a node and
 * compares it with the one expected. The first tests call the row, navigation and lookup functions
 * directly; the later ones walk the node trees by child position, or lay the overlay out and click
 * at coordinates. The child positions follow the order in which the overlay and the context menu
 * add their nodes, so a change there shows up here.
 */
#include "quorbel_widget_menubar/menubar.hpp"

#include <gtest/gtest.h>

#include <variant>

#include "quorbel_text/typesetter.hpp"
#include "quorbel_widget_testing/headless.hpp"

namespace {
using namespace quorbel_widget_menubar;

using quorbel_compositor::ErasedMsg;
using quorbel_compositor::ViewNode;

// An empty `menu` is the request to close; otherwise it is the index to open.
struct Open {
  std::optional<std::size_t> menu;
  bool operator==(const Open&) const = default;
};
struct Command {
  std::string id;
  bool operator==(const Command&) const = default;
};
using Msg = std::variant<Open, Command>;

// A missing message is recorded as a failure and replaced by a default Msg, so the test goes on
// without reading an empty optional. That default equals Open with no menu, the closing message,
// so only the EXPECT_TRUE tells a missing message from a real close.
Msg taken(const std::optional<ErasedMsg>& m) {
  EXPECT_TRUE(m);
  return m ? m->get<Msg>() : Msg{};
}

app_bus::MenuItem entry(std::string label, std::string command, bool separator_before = false,
                        bool enabled = true) {
  app_bus::MenuItem item(std::move(label), std::move(command));
  item.separator_before = separator_before;
  item.enabled = enabled;
  return item;
}

// Edit: Deshacer, Rehacer, separator, Cortar (disabled), Copiar, Pegar.
app_bus::AppMenu bar() {
  // Each menu stands for a case: a flagged first item (Archivo), a separator next to a disabled
  // row (Editar), a single row (Ayuda), no rows (Vacío) and rows that are all disabled (Nada). The
  // tests rely on this order and on the count of five.
  return app_bus::AppMenu()
      .menu("Archivo", {entry("Nuevo", "file.new", true), entry("Cerrar", "file.close", true)})
      .menu("Editar", {entry("Deshacer", "edit.undo"), entry("Rehacer", "edit.redo"),
                       entry("Cortar", "edit.cut", true, false), entry("Copiar", "edit.copy"),
                       entry("Pegar", "edit.paste")})
      .menu("Ayuda", {entry("Atajos", "help.shortcuts")})
      .menu("Vacío", {})
      .menu("Nada", {entry("Nada", "x.none", false, false), entry("Tampoco", "x.none", true, false)});
}

// The spec holds references to `menus` and `theme`, so the fixture must outlive each spec it hands
// out.
struct Fixture {
  app_bus::AppMenu menus = bar();
  quorbel_theme::Theme theme = quorbel_theme::Theme::dark();

  MenuBarSpec<Msg> spec(std::optional<std::size_t> open) const {
    return {.open = open,
            .menus = menus,
            .theme = theme,
            .on_open = OpenFn<Msg>([](std::optional<std::size_t> i) { return Msg{Open{i}}; }),
            .on_command = CommandFn<Msg>([](std::string_view id) { return Msg{Command{std::string(id)}}; }),
            .bounds_width = 1280,
            .bounds_height = 760,
            .bar_height = 30};
  }
};

TEST(DropdownItems, SeparatorRowsBeforeFlaggedEntriesButTheFirst) {
  const app_bus::AppMenu menus = bar();
  const DropdownItems file = dropdown_items(menus.menus[0]);
  // Both entries ask for a separator, but the first one's request is dropped: two items and one
  // separator make three rows.
  ASSERT_EQ(file.items.size(), 3u);
  EXPECT_FALSE(file.items[0].separator);
  EXPECT_EQ(file.items[0].label, "Nuevo");
  EXPECT_TRUE(file.items[1].separator);
  EXPECT_EQ(file.commands, (std::vector<std::optional<std::string>>{"file.new", std::nullopt, "file.close"}));

  app_bus::MenuItem rich("Abrir", "file.open");
  rich.shortcut = "Ctrl+O";
  rich.glyph = "📂";
  rich.enabled = false;
  const DropdownItems one = dropdown_items(app_bus::Menu("M", {rich}));
  ASSERT_EQ(one.items.size(), 1u);
  const ContextMenuItem& row = one.items[0];
  EXPECT_EQ(row.shortcut, "Ctrl+O");
  EXPECT_EQ(row.glyph, "📂");
  EXPECT_FALSE(row.enabled);
  // dropdown_items does not set these three, so they must keep the defaults of a plain row.
  EXPECT_FALSE(row.danger);
  EXPECT_FALSE(row.checked);
  EXPECT_TRUE(row.submenu.empty());
}

TEST(MenubarNav, WrapsAndSkipsSeparatorsAndDisabledRows) {
  const app_bus::AppMenu menus = bar();
  // Edit rows: 0 Deshacer, 1 Rehacer, 2 separator, 3 Cortar (disabled), 4 Copiar, 5 Pegar.
  const struct {
    // `from` and `to` count dropdown rows, separators included. From Rehacer at 1, a step of 1
    // passes the separator at 2 and the disabled row at 3 and lands on 4. With no highlight, a
    // step of 1 enters at the first row and -1 at the last, 5. In Ayuda the only row wraps onto
    // itself.
    std::size_t menu, from;
    std::int32_t step;
    std::optional<std::size_t> to;
  } cases[] = {
      {1, NO_INDEX, 1, 0},
      {1, NO_INDEX, -1, 5},
      {1, 1, 1, 4},
      {1, 4, -1, 1},
      {1, 5, 1, 0},
      {1, 0, -1, 5},
      {0, 0, 1, 2},
      {2, 0, 1, 0},
      {3, NO_INDEX, 1, std::nullopt},  // empty menu
      {4, NO_INDEX, 1, std::nullopt},
      {4, NO_INDEX, -1, std::nullopt},  // nothing enabled
      {5, NO_INDEX, 1, std::nullopt},   // past the last menu
  };
  for (const auto& c : cases) {
    EXPECT_EQ(menubar_nav(menus, c.menu, c.from, c.step), c.to) << c.menu << " " << c.from << " " << c.step;
  }
}

TEST(MenubarCommandAt, RowsOfTheDropdown) {
  const app_bus::AppMenu menus = bar();
  EXPECT_EQ(menubar_command_at(menus, 1, 0), "edit.undo");
  EXPECT_EQ(menubar_command_at(menus, 1, 2), std::nullopt);  // separator
  EXPECT_EQ(menubar_command_at(menus, 1, 3), "edit.cut");    // disabled rows still name their command
  EXPECT_EQ(menubar_command_at(menus, 1, 5), "edit.paste");
  // Editar has five items and one separator, so its last row is 5 and 6 is the first index past
  // the end.
  EXPECT_EQ(menubar_command_at(menus, 1, 6), std::nullopt);
  EXPECT_EQ(menubar_command_at(menus, 9, 0), std::nullopt);
}

TEST(TitlesRow, ClicksToggleAndOnlyTheOverlayStripOpensOnHover) {
  const Fixture f;
  // Both strips come from equal specs with menu 1 open, so a difference between them is due to the
  // flag alone.
  const auto main_strip = titles_row(f.spec(1), false);
  const auto over_strip = titles_row(f.spec(1), true);
  const ViewNode& strip = main_strip.node();
  EXPECT_EQ(strip.background, f.theme.palette[2]);
  EXPECT_EQ(strip.style_or_default().size.height, layout::Dimension::length(30));
  EXPECT_EQ(strip.semantics->role, quorbel_compositor::Role::MenuBar);
  ASSERT_EQ(strip.children.size(), 5u);
  for (std::size_t i = 0; i < 5; ++i) {
    const bool open = i == 1;
    const ViewNode& title = strip.children[i];
    // The open title's click carries no index, which closes the menu; another title's click
    // carries its own.
    EXPECT_EQ(taken(title.on_click), Msg{Open{open ? std::nullopt : std::optional<std::size_t>(i)}}) << i;
    EXPECT_EQ(title.semantics->role, quorbel_compositor::Role::MenuItem);
    EXPECT_EQ(title.semantics->expanded, quorbel_compositor::semantics::tri(open));
    EXPECT_EQ(title.background, f.theme.palette[open ? 15 : 5]);
    EXPECT_EQ(title.text->colour, f.theme.palette[open ? 1 : 9]);
    EXPECT_EQ(title.style_or_default().flex_shrink, 0);
    // `rare` may be unset here, so it is tested before it is read; either way there must be no
    // hover message.
    EXPECT_FALSE(title.rare && title.rare->on_pointer_enter) << i;

    const ViewNode& over = over_strip.node().children[i];
    if (open) {
      EXPECT_FALSE(over.rare->on_pointer_enter);
    } else {
      EXPECT_EQ(taken(over.rare->on_pointer_enter), Msg{Open{i}});
    }
  }
}

TEST(MenubarOverlay, NoneUnlessAMenuIsOpen) {
  const Fixture f;
  EXPECT_FALSE(menubar_overlay_core(f.spec(std::nullopt), NO_INDEX, 1));
  // With five menus, 5 is the first index past the end and counts as nothing open. Menu 4 does get
  // an overlay, although none of its rows can be highlighted.
  EXPECT_FALSE(menubar_overlay_core(f.spec(5), NO_INDEX, 1));
  EXPECT_TRUE(menubar_overlay_core(f.spec(4), NO_INDEX, 1));
}

TEST(MenubarOverlay, DropdownHangsUnderItsTitle) {
  const Fixture f;
  auto overlay = menubar_overlay_core(f.spec(2), 0, 1);
  ASSERT_TRUE(overlay);
  // Child 0 of the overlay is the dropdown and child 1 is the strip drawn over it.
  const ViewNode& dropdown = overlay->node().children.at(0);
  const ViewNode& panel = dropdown.children.at(0);
  // The strip drawn again over the dismiss layer is not read again: a reader meets it
  // once, in the main tree.
  ASSERT_TRUE(overlay->node().children.at(1).semantics);
  EXPECT_EQ(overlay->node().children.at(1).semantics->hidden, quorbel_compositor::semantics::TriState::True);
  // 6 is the strip's left padding and 22 is what each earlier title adds to its text: 10 of
  // padding on both sides and the gap of 2. Texts of 50 and 40 px would give 6 + 50 + 40 + 44 =
  // 140.
  const float expected =
      6 + quorbel_text::text_width("Archivo", 13) + quorbel_text::text_width("Editar", 13) + 2 * 22;
  EXPECT_FLOAT_EQ(panel.style_or_default().inset.left.value, expected);
  EXPECT_EQ(panel.style_or_default().inset.top.value, 30);

  // Laid out, the third title button starts where the dropdown does.
  const auto laid = quorbel_widget_testing::lay_out(std::move(*overlay).into_node(), 1280, 760);
  // The dropdown, first in the tree, is the menu a reader hears named "Ayuda"; the title
  // button comes after it (the dropdown's caption reads "AYUDA").
  const auto menu = laid.find("Ayuda");
  ASSERT_TRUE(menu);
  EXPECT_EQ(laid.node(*menu).semantics->role, quorbel_compositor::semantics::Role::Menu);
  const auto title = laid.find("Ayuda", 1);
  ASSERT_TRUE(title);
  // The dropdown's place is summed from text widths while the button's comes from the layout, so
  // up to a pixel of difference is allowed.
  EXPECT_NEAR(laid.rect(*title).x, expected, 1.0);

  // The strip is drawn again above the dismiss layer: its titles take the clicks.
  const auto r = laid.rect(*laid.find("Archivo"));
  EXPECT_EQ(taken(laid.click(r.x + 5, r.y + 5)), Msg{Open{0}});
  // This point is away from both the strip and the panel, so the click reaches the dismiss layer.
  EXPECT_EQ(taken(laid.click(900, 500)), Msg{Open{std::nullopt}});
}

TEST(MenubarOverlay, EnabledRowsRunTheirCommandAndTheLayerCloses) {
  const Fixture f;
  const auto overlay = menubar_overlay_core(f.spec(1), 4, 0.5f);
  ASSERT_TRUE(overlay);
  const ViewNode& dropdown = overlay->node().children.at(0);
  EXPECT_EQ(dropdown.alpha, 0.5f);
  EXPECT_EQ(taken(dropdown.on_click), Msg{Open{std::nullopt}});
  // The caption is child 0, which puts row n at child n + 1: row 0 (Deshacer) is child 1, the
  // disabled row 3 is child 4 and row 5 (Pegar) is child 6.
  const ViewNode& inner = dropdown.children.at(0).children.at(0);
  ASSERT_EQ(inner.children.size(), 7u);  // the title and six rows
  EXPECT_EQ(inner.children[0].text->text, "EDITAR");
  EXPECT_EQ(taken(inner.children[1].on_click), Msg{Command{"edit.undo"}});
  EXPECT_EQ(taken(inner.children[6].on_click), Msg{Command{"edit.paste"}});
  EXPECT_FALSE(inner.children[4].on_click);                     // disabled
  EXPECT_EQ(inner.children[5].background, f.theme.palette[7]);  // highlight 4: Copiar
}

TEST(MenubarReference, OpenDropdownUnderTheStrip) {
  const app_bus::AppMenu menus = app_bus::AppMenu::standard();
  const quorbel_theme::Theme theme = quorbel_theme::Theme::dark();
  // The bounds match the size used for layout and rendering below. No message is read in this
  // test, so on_command may return a default one.
  const MenuBarSpec<Msg> spec{
      .open = 1,
      .menus = menus,
      .theme = theme,
      .on_open = OpenFn<Msg>([](std::optional<std::size_t> i) { return Msg{Open{i}}; }),
      .on_command = CommandFn<Msg>([](std::string_view) { return Msg{}; }),
      .bounds_width = 400,
      .bounds_height = 250,
      .bar_height = 30};
  // An opening progress of 1 draws the finished state, which keeps the picture the same from run
  // to run.
  auto overlay = menubar_overlay_core(spec, 3, 1);
  ASSERT_TRUE(overlay);
  const auto laid = quorbel_widget_testing::lay_out(std::move(*overlay).into_node(), 400, 250);
  const scene::RgbaImage image = quorbel_widget_testing::render(laid, 400, 250, theme.palette[0]);
  EXPECT_TRUE(quorbel_widget_testing::matches_reference(image, "dropdown"));
}

}  // namespace
