/*
 * Checks the menu mainly by reading the node tree it builds: positions, sizes, colours, roles and
 * messages are compared with worked-out values, without running a layout. The click and pointer
 * test is the exception and sends events through a laid-out tree. The helpers share one message
 * type and one style of distinct colours, so a value shows which closure or colour role it came
 * from. They also rely on the child order of rows and panels, so a change to that order in the
 * builder must be followed here.
 */
#include "quorbel_widget_context_menu/context_menu.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "quorbel_widget_testing/headless.hpp"

namespace {
using namespace quorbel_widget_context_menu;

using quorbel_compositor::ErasedMsg;
using quorbel_compositor::View;
using quorbel_compositor::ViewNode;
using quorbel_widget_testing::lay_out;

// One type serves all the closures: `kind` tells which one produced the message, and `a` and `b`
// hold its indices. A hover uses `flag` for whether the row has a submenu.
struct Msg {
  enum Kind { Dismiss, Pick, Sub, Hover } kind = Dismiss;
  std::size_t a = 0, b = 0;
  bool flag = false;
  bool operator==(const Msg&) const = default;
};

// An absent message fails the test and then yields a default Msg, so the caller's comparison does
// not read an empty optional. That default equals the dismiss message, hence the separate check.
Msg taken(const std::optional<ErasedMsg>& m) {
  EXPECT_TRUE(m);
  return m ? m->get<Msg>() : Msg{};
}

// Colours that tell every role apart.
ContextMenuStyle style() {
  // Red rises and blue falls by 1/20 per index, so the indices 1 to 15 give different colours:
  // c(3) is (0.15, 0.5, 0.85).
  auto c = [](int i) { return scene::Color{i / 20.0f, 0.5f, 1.0f - i / 20.0f, 1}; };
  ContextMenuStyle s;
  s.hover_bg = c(1);
  s.highlight_bg = c(2);
  s.label = c(3);
  s.label_highlight = c(4);
  s.shortcut = c(5);
  s.disabled = c(6);
  s.danger = c(7);
  s.title = c(8);
  s.glyph = c(9);
  s.accent = c(10);
  s.frame = c(11);
  s.separator = c(12);
  s.scrim = c(13);
  s.panel = {c(14), c(15), 10.0, 0.0f, 0.03f};
  s.frame_radius = 10.0;
  return s;
}

ContextMenuItem item(std::string label) {
  ContextMenuItem i;
  i.label = std::move(label);
  return i;
}

ContextMenuItem separator() {
  ContextMenuItem i;
  i.separator = true;
  return i;
}

// The default bounds leave room around a panel of a few rows, so it stays at (100, 80) and tests
// can count on that corner. Fields not named below keep their defaults, among them a highlight of
// NO_INDEX.
ContextMenuSpec<Msg> spec(std::vector<ContextMenuItem> items, float x = 100, float y = 80, float bw = 1280,
                          float bh = 760) {
  return {.items = std::move(items),
          .title = std::nullopt,
          .on_dismiss = Msg{Msg::Dismiss},
          .on_pick = PickFn<Msg>([](std::size_t i) {
            return Msg{Msg::Pick, i};
          }),
          .x = x,
          .y = y,
          .bounds_width = bw,
          .bounds_height = bh,
          .style = style()};
}

// The hover closure receives the submenu flag before the index, but stores the index in `a` like
// the pick closure.
ContextMenuExtras<Msg> with_submenu(std::size_t parent) {
  return {.open_submenu = parent,
          .on_pick_sub = SubPickFn<Msg>([](std::size_t p, std::size_t c) {
            return Msg{Msg::Sub, p, c};
          }),
          .on_hover = HoverFn<Msg>([](bool sub, std::size_t i) {
            return Msg{Msg::Hover, i, 0, sub};
          })};
}

float left(const ViewNode& n) {
  return n.style_or_default().inset.left.value;
}
float top(const ViewNode& n) {
  return n.style_or_default().inset.top.value;
}
float height(const ViewNode& n) {
  return n.style_or_default().size.height.value;
}
// Row i of a panel: panel -> inner painted box -> rows.
const ViewNode& row(const ViewNode& panel, std::size_t i) {
  // A title takes child 0, so in a titled panel the row of item i is at i + 1.
  return panel.children.at(0).children.at(i);
}

TEST(ContextMenuHeight, RowsSeparatorsTitleAndPadding) {
  const std::vector<ContextMenuItem> none;
  // Two inner paddings of 6 and two frame paddings of 1 make 14; the title adds 26.
  EXPECT_EQ(panel_height(none, false), 14);
  EXPECT_EQ(panel_height(none, true), 40);
  const std::vector<ContextMenuItem> mixed = {item("a"), separator(), item("b")};
  EXPECT_EQ(panel_height(mixed, false), 32 + 11 + 32 + 14);
  EXPECT_EQ(panel_height(mixed, true), 32 + 11 + 32 + 40);

  // The view's panel has those heights too.
  auto titled = spec({});
  titled.title = "Edición";
  EXPECT_EQ(height(context_menu_view_ex(std::move(titled), {}).node().children.at(0)), 40);
  EXPECT_EQ(height(context_menu_view_ex(spec({}), {}).node().children.at(0)), 14);
}

TEST(ContextMenuPlacement, ClampedIntoTheBoundsWithAFourPixelMargin) {
  // Three rows make a full height of 3 * 32 + 14 = 110, so the lowest top is 760 - 110 - 4 = 646
  // and the rightmost left edge 1280 - 252 - 4 = 1024. The NaN cases hold because fmin and fmax
  // ignore a NaN argument; std::min or std::clamp in their place could let it through.
  const struct {
    float x, y, bw, bh;
    std::size_t rows;
    float left, top, height;
  } cases[] = {
      {100, 80, 1280, 760, 3, 100, 80, 110},    // fits where asked
      {1200, 80, 1280, 760, 3, 1024, 80, 110},  // 256 from the right edge
      {100, 700, 1280, 760, 3, 100, 646, 110},  // its bottom 4 above the bottom edge
      {-30, -5, 1280, 760, 3, 4, 4, 110},       // 4 from the top-left corner
      {50, 50, 100, 60, 3, 4, 4, 52},           // bounds smaller than the panel: cut to bh - 8
      {NAN, 80, 1280, 760, 3, 1024, 80, 110},   // an unknown position counts as none
      {100, 80, 1280, NAN, 3, 100, 4, 110},     // unknown bounds keep the panel's height
  };
  for (const auto& c : cases) {
    const View<Msg> v = context_menu_view_ex(spec(std::vector(c.rows, item("x")), c.x, c.y, c.bw, c.bh), {});
    const ViewNode& panel = v.node().children.at(0);
    EXPECT_EQ(left(panel), c.left) << c.x << "," << c.y;
    EXPECT_EQ(top(panel), c.top) << c.x << "," << c.y;
    EXPECT_EQ(height(panel), c.height) << c.x << "," << c.y;
  }
}

TEST(ContextMenuPlacement, OpeningSlidesUpEightPixelsAndFadesIn) {
  // The panel asks for y 80 and starts 8 lower: at 0.5 the slide is (1 - 0.5) * 8 = 4, so 84.
  // Progress outside 0 to 1 is held at the nearer end.
  const struct {
    float appear, alpha, top;
  } cases[] = {{0, 0, 88}, {0.5f, 0.5f, 84}, {1, 1, 80}, {3, 1, 80}, {-1, 0, 88}};
  for (const auto& c : cases) {
    ContextMenuExtras<Msg> extras;
    extras.appear = c.appear;
    const View<Msg> v = context_menu_view_ex(spec({item("x")}), extras);
    EXPECT_EQ(v.node().alpha, c.alpha) << c.appear;
    EXPECT_EQ(top(v.node().children.at(0)), c.top) << c.appear;
  }
}

TEST(ContextMenuRoot, DismissLayerCoversTheOverlay) {
  const View<Msg> v = context_menu_view_ex(spec({item("x")}), {});
  const ViewNode& root = v.node();
  EXPECT_EQ(root.style_or_default().size.width, layout::Dimension::percent(1));
  EXPECT_EQ(root.style_or_default().size.height, layout::Dimension::percent(1));
  EXPECT_EQ(root.background, style().scrim);
  ASSERT_TRUE(root.semantics);
  EXPECT_EQ(root.semantics->role, quorbel_compositor::Role::Button);
  EXPECT_EQ(*root.semantics->label, "Cerrar el menú");
  EXPECT_EQ(root.on_click->get<Msg>(), Msg{Msg::Dismiss});
  const ViewNode& panel = root.children.at(0);
  EXPECT_EQ(panel.style_or_default().size.width.value, 252);
  EXPECT_EQ(panel.background, style().frame);
  EXPECT_TRUE(panel.clip);
  // A handler here would take the clicks on the padding, which the messages test expects to
  // dismiss the menu.
  EXPECT_FALSE(panel.on_click);
  EXPECT_TRUE(panel.children.at(0).paint_with);
  EXPECT_EQ(panel.children.at(0).corner_radius, 9);
}

// The colours a row was drawn with.
struct Drawn {
  // The order of the fields matters: the expected values in the colour test are written by
  // position.
  std::optional<scene::Color> background, marker, glyph, label, trailing;
  std::string glyph_text, trailing_text;
  bool icon = false;
};

// Relies on the child order set by `item_node`: marker, glyph column, label, then a trailing text
// when there is one.
Drawn drawn(const ViewNode& r) {
  Drawn d;
  d.background = r.background;
  d.marker = r.children.at(0).background;
  const ViewNode& glyph = r.children.at(1);
  // A glyph column without text of its own holds an icon: a box in the column, and in that box the
  // icon node, recognised by its painter. The icon's colour is not read, so `glyph` stays empty
  // for it.
  if (glyph.text) {
    d.glyph = glyph.text->colour;
    d.glyph_text = glyph.text->text;
  } else {
    d.icon = !glyph.children.empty() && glyph.children[0].children.at(0).paint_with;
  }
  d.label = r.children.at(2).text->colour;
  if (r.children.size() > 3) {
    d.trailing = r.children[3].text->colour;
    d.trailing_text = r.children[3].text->text;
  }
  return d;
}

TEST(ContextMenuRows, ColoursFollowStateDangerAndHighlight) {
  const ContextMenuStyle s = style();
  ContextMenuItem plain = item("Copiar");
  plain.shortcut = "Ctrl+C";
  plain.glyph = "G";
  // The variants start from the same row, so a difference in the result comes from the one field
  // changed.
  ContextMenuItem off = plain;
  off.enabled = false;
  ContextMenuItem danger = plain;
  danger.danger = true;
  ContextMenuItem checked = plain;
  checked.checked = true;
  ContextMenuItem unchecked = plain;
  unchecked.checked = false;

  // An unlit marker has no background, and a disabled row stays unlit even when highlighted. A
  // danger row keeps its label and shortcut colours under the highlight, while its marker and
  // glyph take the accent. An unchecked row still has a glyph column with a colour, but no mark in
  // it.
  const struct {
    const char* what;
    ContextMenuItem row;
    bool highlighted;
    Drawn expected;
  } cases[] = {
      {"plain", plain, false, {std::nullopt, std::nullopt, s.glyph, s.label, s.shortcut, "G", "Ctrl+C"}},
      {"highlighted",
       plain,
       true,
       {s.highlight_bg, s.accent, s.accent, s.label_highlight, s.label_highlight, "G", "Ctrl+C"}},
      {"disabled, highlighted",
       off,
       true,
       {std::nullopt, std::nullopt, s.disabled, s.disabled, s.disabled, "G", "Ctrl+C"}},
      {"danger, highlighted",
       danger,
       true,
       {s.highlight_bg, s.accent, s.accent, s.danger, s.shortcut, "G", "Ctrl+C"}},
      // "✓" names the check icon.
      {"checked",
       checked,
       false,
       {std::nullopt, std::nullopt, std::nullopt, s.label, s.shortcut, "", "Ctrl+C", true}},
      {"unchecked hides the glyph",
       unchecked,
       false,
       {std::nullopt, std::nullopt, s.glyph, s.label, s.shortcut, "", "Ctrl+C"}},
  };
  for (const auto& c : cases) {
    const View<Msg> r = item_view<Msg>(3, std::nullopt, c.row, c.highlighted, PickFn<Msg>([](std::size_t i) {
                                         return Msg{Msg::Pick, i};
                                       }),
                                       {}, s);
    const Drawn d = drawn(r.node());
    EXPECT_EQ(d.background, c.expected.background) << c.what;
    EXPECT_EQ(d.marker, c.expected.marker) << c.what;
    EXPECT_EQ(d.glyph, c.expected.glyph) << c.what;
    EXPECT_EQ(d.glyph_text, c.expected.glyph_text) << c.what;
    EXPECT_EQ(d.icon, c.expected.icon) << c.what;
    EXPECT_EQ(d.label, c.expected.label) << c.what;
    EXPECT_EQ(d.trailing, c.expected.trailing) << c.what;
    EXPECT_EQ(d.trailing_text, c.expected.trailing_text) << c.what;
    const bool enabled = c.row.enabled;
    EXPECT_EQ(r.node().hover_background.has_value(), enabled) << c.what;
    EXPECT_EQ(r.node().on_click.has_value(), enabled) << c.what;
    EXPECT_EQ(r.node().semantics->disabled, quorbel_compositor::semantics::tri(!enabled)) << c.what;
  }
}

TEST(ContextMenuRows, GlyphsThatNameAnIconAreDrawnAsIcons) {
  ContextMenuItem cut = item("Eliminar");
  cut.glyph = "\u2717";  // ✗
  ContextMenuItem parent = item("Más");
  parent.submenu = {item("a")};
  parent.shortcut = "Ctrl+M";  // a submenu row shows its arrow instead
  const View<Msg> v = context_menu_view_ex(spec({cut, parent}), {});
  const ViewNode& panel = v.node().children.at(0);
  EXPECT_TRUE(drawn(row(panel, 0)).icon);
  EXPECT_EQ(drawn(row(panel, 1)).trailing_text, "\u203A");
  EXPECT_EQ(drawn(row(panel, 1)).trailing, style().label);
}

TEST(ContextMenuRows, SeparatorIsAThinLineWithNoHandlers) {
  const View<Msg> v = context_menu_view_ex(spec({separator()}), {});
  const ViewNode& sep = row(v.node().children.at(0), 0);
  EXPECT_EQ(sep.style_or_default().size.height.value, 11);
  EXPECT_FALSE(sep.on_click);
  // A reader hears a separator, not the line drawn in it.
  ASSERT_TRUE(sep.semantics);
  EXPECT_EQ(sep.semantics->role, quorbel_compositor::semantics::Role::Splitter);
  EXPECT_EQ(sep.children.at(0).semantics->hidden, quorbel_compositor::semantics::TriState::True);
  ASSERT_EQ(sep.children.size(), 1u);
  EXPECT_EQ(sep.children[0].background, style().separator);
  EXPECT_EQ(sep.children[0].style_or_default().size.height.value, 1);
}

// What a reader hears: each panel a menu named by the title (a submenu by its parent
// row), each row a menu item with its shortcut, state and highlight, and nothing of
// what the rows draw.
TEST(ContextMenuSemantics, PanelsAreMenusAndRowsAreItemsThatSpeakForWhatTheyDraw) {
  using quorbel_compositor::semantics::Role;
  using quorbel_compositor::semantics::TriState;
  ContextMenuItem cut = item("Cortar");
  cut.shortcut = "Ctrl+X";
  ContextMenuItem off = item("Pegar");
  off.enabled = false;
  ContextMenuItem more = item("Más");
  more.submenu = {item("uno")};
  auto s = spec({cut, off, more});
  s.title = "Edición";
  // An item index, so the title does not shift it: it marks Cortar, which is child 1 of the panel.
  s.highlight = 0;
  const View<Msg> v = context_menu_view_ex(std::move(s), with_submenu(2));
  const ViewNode& panel = v.node().children.at(0);
  // The menu role and name sit on the inner box, the direct parent of the rows, and not on the
  // frame around it.
  const auto& menu = panel.children.at(0).semantics;
  ASSERT_TRUE(menu);
  EXPECT_EQ(menu->role, Role::Menu);
  EXPECT_EQ(*menu->label, "Edición");
  EXPECT_EQ(row(panel, 0).semantics->hidden, TriState::True) << "the title is the menu's name";

  struct Case {
    // The position among the panel's children, one more than the item's index because of the
    // title.
    std::size_t row;
    const char* label;
    const char* shortcut;
    TriState selected, disabled, expanded;
  };
  const Case cases[] = {{1, "Cortar", "Ctrl+X", TriState::True, TriState::False, TriState::Unset},
                        {2, "Pegar", "", TriState::False, TriState::True, TriState::Unset},
                        {3, "Más", "", TriState::False, TriState::False, TriState::False}};
  for (const Case& c : cases) {
    const ViewNode& r = row(panel, c.row);
    ASSERT_TRUE(r.semantics) << c.label;
    EXPECT_EQ(r.semantics->role, Role::MenuItem) << c.label;
    EXPECT_EQ(*r.semantics->label, c.label);
    EXPECT_EQ(r.semantics->shortcut ? *r.semantics->shortcut : "", c.shortcut) << c.label;
    EXPECT_EQ(r.semantics->selected, c.selected) << c.label;
    EXPECT_EQ(r.semantics->disabled, c.disabled) << c.label;
    EXPECT_EQ(r.semantics->expanded, c.expanded) << c.label;
    for (const ViewNode& part : r.children) EXPECT_EQ(part.semantics->hidden, TriState::True) << c.label;
  }

  const ViewNode& sub = v.node().children.at(1);
  EXPECT_EQ(sub.children.at(0).semantics->role, Role::Menu);
  EXPECT_EQ(*sub.children.at(0).semantics->label, "Más");
  EXPECT_EQ(*row(sub, 0).semantics->label, "uno");
}

TEST(ContextMenuTitle, UpperCaseCaptionAlignedWithTheLabels) {
  auto s = spec({item("x")});
  s.title = "Edición";
  const View<Msg> v = context_menu_view_ex(std::move(s), {});
  const ViewNode& title = row(v.node().children.at(0), 0);
  EXPECT_EQ(title.text->text, "EDICIÓN");
  EXPECT_EQ(title.text->size, 9.5f);
  EXPECT_EQ(title.text->colour, style().title);
  // The sum 10 + 3 + 2 + 24 + 2 of row padding, marker, gap, glyph column and second gap, which is
  // where a label begins.
  EXPECT_EQ(title.style_or_default().padding.left.value, 41);
}

TEST(ContextMenuSubmenu, OpensRightOrNearTheRightEdgeLeft) {
  ContextMenuItem parent = item("Más");
  parent.submenu = {item("a"), separator(), item("b")};
  // The top is the panel's y, then 7 for frame and padding or 33 with a title, then the 32 and 11
  // of the two rows above the parent. To the right, the left edge is x + 246. The 502 compared
  // with the bounds is 246 + 252 + 4; at a width of 1202 the submenu meets the clamp limit
  // exactly, 1202 - 256 = 946.
  const struct {
    float x, bw;
    bool titled;
    float left, top;
  } cases[] = {
      {100, 1280, false, 346, 80 + 7 + 32 + 11},
      {100, 1280, true, 346, 80 + 33 + 32 + 11},
      {700, 1202, false, 946, 80 + 7 + 32 + 11},  // 1202 is not less than 700 + 502
      {700, 1201, false, 454, 80 + 7 + 32 + 11},  // opens to the left at x - 246
  };
  for (const auto& c : cases) {
    auto s = spec({item("a"), separator(), parent}, c.x, 80, c.bw);
    if (c.titled) s.title = "T";
    const View<Msg> v = context_menu_view_ex(std::move(s), with_submenu(2));
    ASSERT_EQ(v.node().children.size(), 2u) << c.x << " " << c.bw;
    const ViewNode& sub = v.node().children[1];
    EXPECT_EQ(left(sub), c.left) << c.x << " " << c.bw;
    EXPECT_EQ(top(sub), c.top) << c.x << " " << c.bw;
    EXPECT_EQ(height(sub), 32 + 11 + 32 + 14);
  }
}

TEST(ContextMenuSubmenu, ShownOnlyForAnExistingParentWithRowsAndASubmenuPick) {
  ContextMenuItem parent = item("Más");
  parent.submenu = {item("a")};
  // An empty closure counts as absent, so the submenu stays closed even though the parent row is
  // valid.
  auto without_pick = with_submenu(1);
  without_pick.on_pick_sub = {};
  const struct {
    const char* what;
    ContextMenuExtras<Msg> extras;
    bool shown;
  } cases[] = {
      {"open", with_submenu(1), true},
      {"row without submenu", with_submenu(0), false},
      {"past the end", with_submenu(2), false},
      {"no submenu pick", without_pick, false},
      {"nothing open", {}, false},
  };
  for (const auto& c : cases) {
    const View<Msg> v = context_menu_view_ex(spec({item("a"), parent}), c.extras);
    EXPECT_EQ(v.node().children.size(), c.shown ? 2u : 1u) << c.what;
  }
}

TEST(ContextMenuMessages, ClicksPickEnabledRowsAndDismissElsewhere) {
  ContextMenuItem parent = item("Más");
  parent.submenu = {item("a"), item("b")};
  ContextMenuItem off = item("No");
  off.enabled = false;
  // Panel at (100, 80): rows from y 87, 32 high; the submenu at x 346, its rows from y 87 + 64.
  const auto laid =
      lay_out(context_menu_view_ex(spec({item("Uno"), off, parent}), with_submenu(2)).into_node(), 1280, 760);
  EXPECT_EQ(taken(laid.click(150, 90)), (Msg{Msg::Pick, 0}));
  EXPECT_EQ(taken(laid.click(150, 87 + 64 + 2)), (Msg{Msg::Pick, 2}));
  // Neither the disabled row nor the panel has a click message, so the click falls through to the
  // dismiss layer.
  EXPECT_EQ(taken(laid.click(150, 87 + 32 + 16)), Msg{Msg::Dismiss});  // the disabled row
  EXPECT_EQ(taken(laid.click(101, 83)), Msg{Msg::Dismiss});            // the panel's own padding
  EXPECT_EQ(taken(laid.click(20, 20)), Msg{Msg::Dismiss});
  // The submenu panel starts at y 80 + 7 + 64 = 151 and its rows 7 lower, at 158, so its second
  // row covers 190 to 222 and y 193 hits it. The message carries parent row 2 and child row 1.
  EXPECT_EQ(taken(laid.click(500, 87 + 64 + 32 + 10)), (Msg{Msg::Sub, 2, 1}));

  // Entering a main-panel row reports it and whether it has a submenu; submenu rows report nothing.
  EXPECT_EQ(taken(laid.enter(*laid.find("Uno"))), (Msg{Msg::Hover, 0, 0, false}));
  EXPECT_EQ(taken(laid.enter(*laid.find("Más"))), (Msg{Msg::Hover, 2, 0, true}));
  EXPECT_FALSE(laid.enter(*laid.find("No")));
  // The extras do hold a hover closure, but rows built with a submenu context do not use it.
  EXPECT_FALSE(laid.enter(*laid.find("b")));
}

TEST(ContextMenuDeathTest, DummyPickStopsTheProgram) {
  // EXPECT_DEATH runs the call in a child process and matches the pattern against its error
  // output, so the text in `unreachable_pick` must keep this part.
  EXPECT_DEATH(dummy_pick<Msg>()(0), "submenu item usa on_pick_sub, no on_pick");
}

TEST(StepHighlight, WrapsAndSkipsSeparatorsAndDisabledRows) {
  ContextMenuItem off = item("off");
  off.enabled = false;
  const std::vector<ContextMenuItem> rows = {off, item("a"), separator(), item("b"), off};
  // Rows 1 and 3 can take the highlight. From 3, a step down passes the disabled 4, wraps to the
  // disabled 0 and ends on 1. Index 40 is past the end, so it wraps to 0 and goes on to 1. A step
  // of 0 stays on the disabled row 0 until the tries run out.
  const struct {
    std::size_t from;
    std::int32_t step;
    std::optional<std::size_t> to;
  } cases[] = {
      {NO_INDEX, 1, 1}, {NO_INDEX, -1, 3}, {1, 1, 3},  {3, 1, 1},
      {1, -1, 3},       {3, -1, 1},        {40, 1, 1}, {0, 0, std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(step_highlight(rows, c.from, c.step), c.to) << c.from << " " << c.step;

  const std::vector<ContextMenuItem> nothing_to_pick = {off, separator(), off};
  EXPECT_EQ(step_highlight(nothing_to_pick, NO_INDEX, 1), std::nullopt);
  EXPECT_EQ(step_highlight({}, NO_INDEX, 1), std::nullopt);
}

TEST(ContextMenuStyle, FilledFromTheThemePalette) {
  const quorbel_theme::Theme theme = quorbel_theme::Theme::dark();
  const auto& p = theme.palette;
  const ContextMenuStyle s = ContextMenuStyle::from_theme(theme);
  // Compared with palette entries and not with literal colours, so new theme colours leave the
  // test valid while a style field moved to an entry of another colour fails it.
  EXPECT_EQ(s.hover_bg, p[8]);
  EXPECT_EQ(s.highlight_bg, p[7]);
  EXPECT_EQ(s.label_highlight, p[9]);
  EXPECT_EQ(s.disabled, p[10]);
  EXPECT_EQ(s.danger, p[12]);
  EXPECT_EQ(s.accent, p[15]);
  EXPECT_EQ(s.separator, p[13]);
  EXPECT_EQ(s.scrim, scene::palette::BLACK.with_alpha(64.0f / 255.0f));
  EXPECT_EQ(s.panel.background, p[1]);
  EXPECT_EQ(s.panel.shade, 0.03f);
  EXPECT_EQ(s.frame_radius, 10.0);
}

}  // namespace
