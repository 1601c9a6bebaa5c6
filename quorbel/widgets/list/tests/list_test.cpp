/*
 * Tests the list at three depths: the nodes it builds, their rectangles after a headless layout,
 * and the rendered pixels. The helpers give rows whose text and message both carry the row's
 * index, so a test can find a row by its text and tell whose click message it holds. `laid_in`
 * puts the list in a parent of fixed size, which makes the parent node 0 and the list node 1. The
 * memo test renders a windowed list and a full one and expects identical pixels.
 */
#include "quorbel_widget_list/list.hpp"

#include <gtest/gtest.h>

#include <memory>

#include "quorbel_theme/theme.hpp"
#include "quorbel_widget_testing/headless.hpp"

namespace {
using namespace quorbel_widget_list;

using quorbel_compositor::ViewNode;
using View = quorbel_compositor::View<int>;
using quorbel_widget_testing::lay_out;

// Red runs from 1/8 to 7/8, so the seven colours differ and a mix-up of palette fields fails a
// comparison.
ListPalette palette() {
  auto c = [](int i) { return scene::Color{i / 8.0f, 0.3f, 0.6f, 1}; };
  return {c(1), c(2), c(3), c(4), c(5), c(6), c(7)};
}

// Row i reads "fila i" and yields i when clicked; `selected` lists the indices to mark.
std::vector<ListRow<int>> rows(int n, std::initializer_list<int> selected = {}) {
  std::vector<ListRow<int>> out;
  for (int i = 0; i < n; ++i) {
    out.push_back(
        {"fila " + std::to_string(i), i, std::find(selected.begin(), selected.end(), i) != selected.end()});
  }
  return out;
}

// The message is the new offset times 1000 as an integer, so a test can read the offset back from
// it: 48 becomes 48000.
ListScroll<int> scrolling(float offset, float viewport) {
  return {quorbel_widget_scroll::ScrollFn<int>([](float d) { return int(d * 1000); }), offset, viewport};
}

// The list inside a parent of a fixed size, laid out.
quorbel_widget_testing::Laid laid_in(View list, float w, float h) {
  // The list asks for 100% of its parent in both directions, so it needs a parent with a definite
  // size.
  return lay_out(View()
                     .style([&](layout::Style& s) {
                       s.size = {layout::Dimension::length(w), layout::Dimension::length(h)};
                     })
                     .children(std::move(list))
                     .into_node(),
                 w, h);
}

TEST(ListView, EmptyListIsAPaddedBoxFillingItsParent) {
  const View v = list_view_ext<int>({.palette = palette(), .row_height = 26}, {});
  const ViewNode& n = v.node();
  EXPECT_TRUE(n.children.empty());
  EXPECT_EQ(n.background, palette().background);
  EXPECT_TRUE(n.clip);
  EXPECT_EQ(n.style_or_default().size.width, layout::Dimension::percent(1));
  EXPECT_EQ(n.style_or_default().size.height, layout::Dimension::percent(1));
  EXPECT_EQ(n.style_or_default().padding.top.value, 6);
  // The list pads only above and below. Side padding belongs to the rows, so their backgrounds
  // reach the edges.
  EXPECT_EQ(n.style_or_default().padding.left.value, 0);
  EXPECT_EQ(n.semantics->role, quorbel_compositor::Role::List);
  EXPECT_FALSE(n.on_click);
}

// Forty rows of 26 come to 1040 in a box of 300, so the layout is under pressure to shrink them.
TEST(ListView, WithoutScrollingRowsKeepTheirHeightAndAreCutOff) {
  const auto laid = laid_in(
      list_view_ext<int>(
          {.rows = rows(40), .header = "Notas", .footer = "40 notas", .palette = palette(), .row_height = 26},
          {}),
      200, 300);
  const View view =
      list_view_ext<int>({.rows = rows(40), .header = "h", .footer = "f", .row_height = 26}, {});
  const ViewNode& list = view.node();
  // Forty rows plus header and footer, all direct children because nothing scrolls.
  ASSERT_EQ(list.children.size(), 42u);
  // Captions keep the default shrink factor of 1, while rows set 0.
  EXPECT_EQ(list.children.front().style_or_default().flex_shrink, 1);  // header
  EXPECT_EQ(list.children.back().style_or_default().flex_shrink, 1);   // footer
  EXPECT_EQ(list.children[1].style_or_default().flex_shrink, 0);
  // A screen reader hears the header as the list's name, and not again as a line.
  ASSERT_TRUE(list.semantics && list.semantics->label);
  EXPECT_EQ(*list.semantics->label, "h");
  EXPECT_EQ(list.children.front().semantics->hidden, quorbel_compositor::semantics::TriState::True);

  float bottom = 0;
  for (int i = 0; i < 40; ++i) {
    const auto r = laid.rect(*laid.find("fila " + std::to_string(i)));
    EXPECT_EQ(r.h, 26) << i;
    bottom = r.y + r.h;
  }
  // After the loop `bottom` belongs to the last row; it has to lie outside the box, where the clip
  // hides it.
  EXPECT_GT(bottom, 300);
  EXPECT_TRUE(laid.node(1).clip);
}

TEST(ListRows, SelectedRowsDrawSelectedAndTakeNoHover) {
  const View v = list_view_ext<int>({.rows = rows(3, {0, 2}), .palette = palette(), .row_height = 26}, {});
  const struct {
    std::size_t row;
    bool selected;
  } cases[] = {{0, true}, {1, false}, {2, true}};
  for (const auto& c : cases) {
    // There is no header here, so a child's index is its row's index.
    const ViewNode& r = v.node().children.at(c.row);
    EXPECT_EQ(r.background, c.selected ? palette().selected_bg : palette().background) << c.row;
    EXPECT_EQ(r.hover_background.has_value(), !c.selected) << c.row;
    if (!c.selected) {
      EXPECT_EQ(r.hover_background, palette().hover_bg);
    }
    EXPECT_EQ(r.semantics->role, quorbel_compositor::Role::ListItem);
    EXPECT_EQ(r.semantics->checked, quorbel_compositor::semantics::tri(c.selected)) << c.row;
    EXPECT_EQ(r.on_click->get<int>(), int(c.row));
    EXPECT_EQ(r.text->size, 12);
    EXPECT_EQ(r.text->colour, palette().text);
  }
}

TEST(ListRows, LongTextStaysOnOneLineWithAnEllipsis) {
  const View r = row_view<int>({std::string(300, 'w'), 0, false}, 26, palette());
  ASSERT_TRUE(r.node().text);
  EXPECT_EQ(r.node().text->max_lines, 1u);
  EXPECT_TRUE(r.node().text->ellipsis);
  const auto laid = laid_in(row_view<int>({std::string(300, 'w'), 0, false}, 26, palette()), 120, 100);
  // Three hundred letters must neither wrap, which would make the row taller than 26, nor push it
  // wider than its 120 parent.
  EXPECT_EQ(laid.rect(1).h, 26);
  EXPECT_EQ(laid.rect(1).w, 120);
}

// An empty string still sets the optional, so the caption is built. Node 2 is the header, below
// the 6 of padding, and node 3 the first row at 6 + 20 = 26.
TEST(ListView, EmptyHeaderStillTakesItsTwentyPixels) {
  const auto laid =
      laid_in(list_view_ext<int>({.rows = rows(1), .header = "", .row_height = 26}, {}), 200, 200);
  EXPECT_EQ(laid.rect(2).h, 20);
  EXPECT_EQ(laid.rect(2).y, 6);
  EXPECT_EQ(laid.rect(3).y, 26);
}

TEST(ListView, WithScrollingRowsSitInAScrollBodyInTheListsColours) {
  const View empty = list_view_ext<int>({.palette = palette(), .row_height = 26}, scrolling(0, 100));
  ASSERT_EQ(empty.node().children.size(), 1u);
  // The nesting is scroll body, then viewport, then the content holder, whose first child is the
  // column. The track, when there is one, is the viewport's second child.
  const ViewNode& empty_viewport = empty.node().children[0].children.at(0);
  EXPECT_EQ(empty_viewport.children.size(), 1u);  // content 0 high: no track
  EXPECT_EQ(empty_viewport.children[0].children.at(0).style_or_default().size.height,
            layout::Dimension::length(0));

  const View v =
      list_view_ext<int>({.rows = rows(10), .palette = palette(), .row_height = 26}, scrolling(0, 100));
  const ViewNode& viewport = v.node().children.at(0).children.at(0);
  // Ten rows of 26 make 260 against a viewport of 100, so a track appears and 160 remain to
  // scroll.
  ASSERT_EQ(viewport.children.size(), 2u);
  const ViewNode& track = viewport.children[1];
  EXPECT_EQ(track.background, palette().background);
  EXPECT_EQ(track.children.at(0).background, palette().muted.multiplied_alpha(0.55f));
  EXPECT_EQ(track.children.at(0).hover_background, palette().selected_bg);
  EXPECT_EQ(track.style_or_default().size.width, layout::Dimension::length(10));
  // One wheel step takes 48 of the 160 left.
  EXPECT_EQ(viewport.rare->on_scroll_take(0, 1).msg->get<int>(), 48000);
}

TEST(ListView, ScrollBodyReportsItsHeightToTheCell) {
  const quorbel_widget_scroll::AltoVisible cell;
  ListScroll<int> scroll = scrolling(0, 100);
  // The scroll gets a copy, yet the height is read from `cell` below: the test relies on copies
  // sharing one value.
  scroll.alto = cell;
  const auto laid =
      laid_in(list_view_ext<int>({.rows = rows(10), .header = "h", .footer = "f", .row_height = 26},
                                 std::move(scroll)),
              200, 240);
  quorbel_widget_testing::render(laid, 200, 240, scene::palette::BLACK);
  // The body gets what the box leaves after 12 of padding, 20 of header and 16 of footer: 192.
  EXPECT_EQ(cell.px(), 240 - 12 - 20 - 16);

  // Without scrolling the cell is left alone.
  const quorbel_widget_scroll::AltoVisible unused;
  // Starts from a value that no layout here would produce, so a stray write would be noticed.
  unused.escribir(5);
  quorbel_widget_testing::render(
      laid_in(list_view_ext<int>({.rows = rows(2), .row_height = 26}, {.alto = unused}), 200, 240), 200, 240,
      scene::palette::BLACK);
  EXPECT_EQ(unused.px(), 5);
}

// At offset 20 the first row is cut through, and the viewport of 112 reaches down to 132 in the
// column. Selected rows 3 and 4 span 78 to 130, so both are fully in the image.
TEST(ListReference, ScrolledListWithHeaderFooterAndSelection) {
  const quorbel_theme::Theme theme = quorbel_theme::Theme::dark();
  const auto& p = theme.palette;
  const ListPalette colours{p[1],  p[7], p[15].multiplied_alpha(0.22f), p[9],
                            p[10], p[8], p[15].multiplied_alpha(0.4f)};
  std::vector<ListRow<int>> items;
  const char* texts[] = {"Comprar pan",
                         "Ideas para el viaje de primavera por la costa y los pueblos del interior",
                         "Llamar a Marta",
                         "Leer sobre cuerdas",
                         "Resonancias de ayer",
                         "Notas sueltas",
                         "Un título con acentos: canción, árbol",
                         "Receta de la abuela",
                         "Presupuesto",
                         "Lista de libros",
                         "Preguntas abiertas",
                         "Final"};
  int i = 0;
  // The increment follows the whole `push_back`, so text, message and selection use the same `i`.
  for (const char* t : texts) items.push_back({t, i, i == 3 || i == 4}), ++i;
  const auto laid = laid_in(list_view_ext<int>({.rows = std::move(items),
                                                .header = "NOTAS",
                                                .footer = "12 notas",
                                                .palette = colours,
                                                .row_height = 26},
                                               scrolling(20, 160 - 12 - 20 - 16)),
                            220, 160);
  const scene::RgbaImage image = quorbel_widget_testing::render(laid, 220, 160, p[0]);
  EXPECT_TRUE(quorbel_widget_testing::matches_reference(image, "list"));
}

// A long list's rows made only around the viewport draw what all its rows draw, at
// the top, deep inside (between two blocks of made rows) and at the end; a click
// there reaches the row under it.
TEST(ListView, MemoRowsAreMadeOnlyAroundTheViewportAndDrawAsAllRowsDo) {
  constexpr int COUNT = 2000;
  constexpr float ROW = 26, VIEWPORT = 100, W = 200, H = 140;
  // The middle offset, 25987, starts halfway through row 999; the last one, 51900, is the furthest
  // the list can scroll.
  for (const float offset : {0.0f, ROW * 1000 - 13, ROW * COUNT - VIEWPORT}) {
    SCOPED_TRACE(offset);
    // Shared, because the builder is moved into the list while the test still reads the count.
    auto made = std::make_shared<std::size_t>(0);
    RowsMemo<int> memo{7, 1, COUNT, [made](std::size_t first, std::size_t n) {
                         *made += n;
                         // Slicing the complete list gives the made rows the same texts, messages
                         // and selection as in the full one. Row 1001 is in sight at the middle
                         // offset, so selection is compared too.
                         std::vector<ListRow<int>> all = rows(COUNT, {1001});
                         return std::vector<ListRow<int>>(all.begin() + static_cast<std::ptrdiff_t>(first),
                                                          all.begin() + static_cast<std::ptrdiff_t>(first + n));
                       }};
    const auto windowed = laid_in(list_view_ext<int>({.header = "h", .palette = palette(), .row_height = ROW,
                                                      .memo = std::move(memo)},
                                                     scrolling(offset, VIEWPORT)),
                                  W, H);
    EXPECT_GT(*made, 0u);
    // A viewport of 100 touches at most two blocks of 32, and one more is added on each side. For
    // these offsets `row_window` asks for 64, 96 and 48 rows.
    EXPECT_LE(*made, 4u * 32u);
    const auto whole = laid_in(list_view_ext<int>({.rows = rows(COUNT, {1001}), .header = "h",
                                                   .palette = palette(), .row_height = ROW},
                                                  scrolling(offset, VIEWPORT)),
                               W, H);
    EXPECT_EQ(quorbel_widget_testing::render(windowed, W, H, scene::palette::BLACK).pixels,
              quorbel_widget_testing::render(whole, W, H, scene::palette::BLACK).pixels);
    // Takes the row after the one at the top edge, so it lies wholly in sight. At 25987 that is
    // row 1000, expected at 26 + 26000 - 25987 = 39; a wrong spacer height would move it.
    const int row = static_cast<int>(offset / ROW) + 1;
    const auto i = windowed.find("fila " + std::to_string(row));
    ASSERT_TRUE(i);
    const auto r = windowed.rect(*i);
    EXPECT_NEAR(r.y, 6 + 20 + row * ROW - offset, 0.01);
  }
}

}  // namespace
