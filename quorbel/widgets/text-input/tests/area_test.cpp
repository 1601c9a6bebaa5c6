#include "text-input/area.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "keys.hpp"
#include "text-input/state.hpp"

namespace {

using namespace quorbel_widget_text_input;
using namespace text_input_testing;
using area::VisualRow;
using quorbel_widget_text_editor_core::clipboard::NullClipboard;

const Metricas M;

// An area whose text width (the box less both paddings) is `width`.
TextInputState area_of(std::string_view text, float width) {
  TextInputState s = TextInputState::multiline();
  s.set_text(text);
  s.fijar_ancho_caja(width + M.pad_izq + M.pad_der);
  return s;
}

float w(std::string_view s) {
  return medir_crudo(s, M);
}

using quorbel_widget_text_editor_core::Pos;

// The caret as a position of the editor state.
Pos caret(const TextInputState& s) {
  return s.editor.cursor.pos();
}

bool key(TextInputState& s, quorbel_entrada::KeyEvent k) {
  NullClipboard none;
  return s.handle_area(input_event::Key{std::move(k)}, none);
}

TEST(TextAreaLayout, RowsOfATable) {
  struct Case {
    const char* name;
    std::string_view text;
    float width;
    std::vector<VisualRow> rows;
  };
  const Case cases[] = {
      {"empty text", "", 100.0f, {{0, 0, 0}}},
      {"no width yet: one row per line", "una línea larga que no cabe\nb", 0.0f, {{0, 0, 27}, {1, 0, 1}}},
      {"a trailing LF gives an empty row", "ab\n", 500.0f, {{0, 0, 2}, {1, 0, 0}}},
      {"breaks after the space", "ab cd", w("ab c") + 0.1f, {{0, 0, 3}, {0, 3, 5}}},
      {"a word wider than the area breaks inside it",
       "abcdefgh",
       w("abc") + 0.1f,
       {{0, 0, 3}, {0, 3, 6}, {0, 6, 8}}},
      {"one character wider than the area still makes a row", "WW", 2.0f, {{0, 0, 1}, {0, 1, 2}}},
      {"a CR stays inside its line", "a\rb", 500.0f, {{0, 0, 3}}},
  };
  for (const Case& c : cases) EXPECT_EQ(area::visual_layout(c.text, c.width, M), c.rows) << c.name;
}

TEST(TextAreaLayout, CaretRowOnBoundaries) {
  const std::vector<VisualRow> rows{{0, 0, 3}, {0, 3, 5}, {1, 0, 0}};
  EXPECT_EQ(area::caret_vrow(rows, 0, 0), 0u);
  EXPECT_EQ(area::caret_vrow(rows, 0, 3), 1u) << "a wrap boundary belongs to the row starting there";
  EXPECT_EQ(area::caret_vrow(rows, 0, 5), 1u) << "the end of a line to its last row";
  EXPECT_EQ(area::caret_vrow(rows, 1, 0), 2u);
  EXPECT_EQ(area::caret_vrow(rows, 7, 0), 0u);
  EXPECT_EQ(area::nth_line("a\nbc\n", 1), "bc");
  EXPECT_EQ(area::nth_line("a\nbc\n", 2), "");
  EXPECT_EQ(area::nth_line("a", 4), "");
  EXPECT_EQ(area::seg_width("abc", 2, 1, M), 0.0f);
}

TEST(TextArea, PointMapsThroughRows) {
  TextInputState s = area_of("ab cd\nxyz", w("ab c") + 0.1f);
  ASSERT_EQ(s.renglones_visuales(), 3u);
  const float row = M.alto_linea, top = M.pad_sup;
  EXPECT_EQ(s.line_col_at(500.0f, top + row * 1.5f), (AreaPos{0, 5}));
  EXPECT_EQ(s.line_col_at(0.0f, top + row * 1.5f), (AreaPos{0, 3}));
  EXPECT_EQ(s.line_col_at(500.0f, 1000.0f), (AreaPos{1, 3})) << "below the last row";
  EXPECT_EQ(s.line_col_at(500.0f, -40.0f), (AreaPos{0, 3})) << "above the first row";
  EXPECT_EQ(s.line_col_at(500.0f, 2.0f), (AreaPos{0, 3})) << "inside the top padding";
  // The vertical scroll moves the rows up.
  *s.scroll_y = row;
  EXPECT_EQ(s.line_col_at(500.0f, top + 1.0f), (AreaPos{0, 5}));

  TextInputState broken = area_of("abc", 100.0f);
  Metricas zero = M;
  zero.alto_linea = 0.0f;
  broken.set_metricas(zero);
  EXPECT_EQ(broken.line_col_at(500.0f, 50.0f), (AreaPos{0, 3}));
}

TEST(TextArea, UpAndDownMoveByRowsKeepingTheirX) {
  // Rows: "ab " | "cd" | "" | "abc".
  TextInputState s = area_of("ab cd\n\nabc", w("ab c") + 0.1f);
  ASSERT_EQ(s.renglones_visuales(), 4u);
  s.editor.set_caret_at(0, 2);
  EXPECT_TRUE(key(s, named(NamedKeyCode::ArrowDown)));
  EXPECT_EQ(caret(s), (Pos{0, 5}));
  ASSERT_TRUE(s.goal_x);
  const float goal = *s.goal_x;
  EXPECT_TRUE(key(s, named(NamedKeyCode::ArrowDown)));
  EXPECT_EQ(caret(s), (Pos{1, 0})) << "the empty row";
  EXPECT_TRUE(key(s, named(NamedKeyCode::ArrowDown)));
  EXPECT_EQ(caret(s), (Pos{2, 2})) << "the x remembered from the first row";
  EXPECT_EQ(s.goal_x, goal);
  EXPECT_TRUE(key(s, named(NamedKeyCode::ArrowDown)));
  EXPECT_EQ(caret(s), (Pos{2, 3})) << "past the last row: the end";
  EXPECT_FALSE(s.goal_x);

  EXPECT_TRUE(key(s, named(NamedKeyCode::ArrowUp, SHIFT)));
  EXPECT_TRUE(s.editor.has_selection());
  s.editor.set_caret_at(0, 1);
  EXPECT_TRUE(key(s, named(NamedKeyCode::ArrowUp)));
  EXPECT_EQ(caret(s), (Pos{0, 0})) << "above the first row: the start";
}

TEST(TextArea, RememberedXIsForgottenByOtherInput) {
  TextInputState s = area_of("ab cd\nwxyz", w("ab c") + 0.1f);
  NullClipboard none;
  auto with_goal = [&] {
    s.goal_x = 3.0f;
    return true;
  };
  ASSERT_TRUE(with_goal() && key(s, typed("q")));
  EXPECT_FALSE(s.goal_x) << "typing";
  ASSERT_TRUE(with_goal() && key(s, named(NamedKeyCode::Home)));
  EXPECT_FALSE(s.goal_x) << "Home";
  ASSERT_TRUE(with_goal() && s.handle_area(input_event::Click{10.0f, 10.0f}, none));
  EXPECT_FALSE(s.goal_x) << "a click";
  ASSERT_TRUE(with_goal() && s.handle_area(input_event::Ime{quorbel_entrada::ImeCommit{"é"}}, none));
  EXPECT_FALSE(s.goal_x) << "an input method";
}

TEST(TextArea, HomeAndEndByRow) {
  TextInputState s = area_of("ab cd", w("ab c") + 0.1f);
  s.editor.set_caret_at(0, 1);
  EXPECT_TRUE(key(s, named(NamedKeyCode::End)));
  EXPECT_EQ(s.editor.cursor.col, 2u) << "before the space that ends a wrapped row";
  EXPECT_TRUE(s.en_primer_renglon_visual());
  s.editor.set_caret_at(0, 4);
  EXPECT_TRUE(key(s, named(NamedKeyCode::Home, SHIFT)));
  EXPECT_EQ(s.editor.cursor.col, 3u);
  EXPECT_EQ(s.editor.selected_text(), "c");
  EXPECT_TRUE(key(s, named(NamedKeyCode::End)));
  EXPECT_EQ(s.editor.cursor.col, 5u);
  EXPECT_TRUE(s.en_ultimo_renglon_visual());
  EXPECT_EQ(s.vrow_del_caret(), 1u);
}

TEST(TextArea, CtrlUpIsTheEditorsKey) {
  // One logical line wrapped in two rows: a row move would stay on it.
  TextInputState s = area_of("top\nab cd", w("ab c") + 0.1f);
  s.editor.set_caret_at(1, 4);
  EXPECT_TRUE(key(s, named(NamedKeyCode::ArrowUp, CTRL)));
  EXPECT_EQ(s.editor.cursor.line, 0u);
  s.editor.set_caret_at(1, 4);
  EXPECT_TRUE(key(s, named(NamedKeyCode::ArrowUp)));
  EXPECT_EQ(s.editor.cursor.line, 1u);
}

TEST(TextArea, ClicksAndDragsInTwoDimensions) {
  TextInputState s = area_of("uno\ndos\ntres", 500.0f);
  NullClipboard none;
  const float row = M.alto_linea, top = M.pad_sup;
  const Instant t0{};
  EXPECT_TRUE(s.handle_area_at(input_event::Click{500.0f, top + row * 1.5f}, none, t0));
  EXPECT_EQ(caret(s), (Pos{1, 3}));
  EXPECT_TRUE(s.handle_area_at(input_event::Click{500.0f, top + row * 1.5f}, none,
                               t0 + std::chrono::milliseconds(50)));
  EXPECT_EQ(s.editor.selected_text(), "dos") << "a repeated click selects a word";

  // A drag from the start of line 0 down two rows, in two steps.
  EXPECT_TRUE(s.handle_area_at(input_event::Drag{0.0f, top + 1.0f, 20.0f, row}, none, t0));
  EXPECT_TRUE(s.handle_area_at(input_event::Drag{0.0f, top + 1.0f, 500.0f, row}, none, t0));
  EXPECT_EQ(s.editor.selected_text(), "uno\ndos\ntres");
  EXPECT_FALSE(s.handle_area_at(input_event::Release{}, none, t0));
  EXPECT_FALSE(s.dragging);
  EXPECT_FALSE(s.handle_area_at(input_event::RightClick{1, 1}, none, t0));
}

TEST(TextArea, PositionsCountCharactersWhateverTheBreaks) {
  // The editor breaks lines at CR too; the area does not. A click at the end of
  // the area's only line lands after the last character all the same.
  TextInputState s = area_of("ab\rcd", 500.0f);
  s.place_caret_2d(500.0f, M.pad_sup + 1.0f);
  EXPECT_EQ(caret(s), (Pos{1, 2}));
  s.set_caret_2d(0.0f, M.pad_sup + 1.0f);
  EXPECT_EQ(caret(s), (Pos{0, 0}));
  s.goal_x.reset();
  EXPECT_TRUE(key(s, named(NamedKeyCode::End, SHIFT)));
  EXPECT_EQ(s.editor.selected_text(), "ab\rcd");
}

TEST(TextArea, RowCountsAndAdvance) {
  TextInputState s = area_of("abcdefgh", w("abc") + 0.1f);
  EXPECT_EQ(s.renglones_visuales(), 3u);
  EXPECT_EQ(s.renglones_visuales_de("ab"), 1u);
  EXPECT_FLOAT_EQ(s.ancho_caracter(), w("0"));
  const auto [advance, per_row] = s.avance_en_renglon();
  EXPECT_EQ(per_row, static_cast<std::size_t>((w("abc") + 0.1f) / w("0")));
  EXPECT_EQ(advance, per_row);
  s.set_text("ab");
  EXPECT_EQ(s.avance_en_renglon().first, 2u) << "the only row's characters";

  s.fijar_ancho_caja(-3.0f);
  EXPECT_EQ(*s.ancho_caja, 0.0f);
  EXPECT_EQ(s.avance_en_renglon().second, 1u);
}

}  // namespace
