/*
 * Checks the geometry from the bottom up: cutting a line into rows, the wrap map made of those
 * cuts, the layout that joins wrap and folds, pixel arithmetic and the viewport, and then the
 * editor state that uses them for clicks, drags and scrolling. Lines, columns and rows count from
 * 0, and columns are characters, not bytes. Unless a test sets its own metrics, a character is 7.2
 * pixels wide and a row 16.8 high, and the expected numbers follow from these.
 */
#include "text-editor/geometria.hpp"

#include <gtest/gtest.h>

#include "marked.hpp"
#include "text-editor/state.hpp"

namespace {

using namespace quorbel_widget_text_editor::geometria;
using quorbel_widget_text_editor::state::EditorState;
using quorbel_widget_text_editor::state::Instant;
using namespace std::chrono_literals;

// A line of 100 characters that wraps at 40 columns into rows at 0, 40 and 80.
const std::string LONG = std::string(39, 'a') + " " + std::string(39, 'b') + " " + std::string(20, 'c');

// A cut is the column where a further row starts, so a line that fits has no cuts and row 0 is
// implied.
TEST(Geometria, BreakingALine) {
  struct Case {
    std::string line;
    std::size_t width;
    std::vector<std::size_t> cuts;
  };
  // In the first case the first 6 characters end inside the second word, so the row breaks after
  // the space at column 4 and the next starts at 5; the same step gives 10. In the last case the
  // first word and its space take 8 bytes, but the cut is at 6 because characters are counted.
  const Case cases[] = {
      {"aaaa bbbb cccc", 6, {5, 10}},      // each row a word and the space after it
      {std::string(20, 'x'), 8, {8, 16}},  // a word longer than the width is cut
      {"abcde", 5, {}},
      {"abcde\r\n", 5, {}},  // the break is not part of the line
      {"ab cd", 1, {1, 2, 3, 4}},
      {"  abcdef", 4, {2, 6}},  // rows start after the last space that fits
      {LONG, 40, {40, 80}},
      {"ñandú ñandú", 6, {6}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(cortes_de_linea(c.line, c.width), c.cuts);
  }
}

TEST(Geometria, WrapWidthInColumns) {
  const MetricasEditor m;
  // 20 pixels leave no room for text, so there is no width at all; one pixel more already counts
  // as some room.
  EXPECT_EQ(ancho_ajuste_cols(20.0f, m), std::nullopt);
  EXPECT_EQ(ancho_ajuste_cols(21.0f, m), 8u);  // raised to 8
  // Half a character does not count: 50.5 advances give 50 columns.
  EXPECT_EQ(ancho_ajuste_cols(20.0f + 50.5f * 7.2f, m), 50u);
  MetricasEditor tiny;
  // An advance this close to zero gives no wrap width instead of an enormous number of columns.
  tiny.char_advance = 0.005f;
  EXPECT_EQ(ancho_ajuste_cols(500.0f, tiny), std::nullopt);
}

TEST(Geometria, NoMapWithoutALongLine) {
  const Buffer buf = Buffer::from_str("short\nlines");
  // Having no map is the normal result when each line fits, and also for a width of 0.
  EXPECT_FALSE(MapaAjuste::construir(40, buf.len_lines(), buf.line_lens(), buf));
  EXPECT_FALSE(MapaAjuste::construir(0, buf.len_lines(), buf.line_lens(), buf));
  const Buffer wide = Buffer::from_str("x\n" + LONG);
  const auto map = MapaAjuste::construir(40, wide.len_lines(), wide.line_lens(), wide);
  ASSERT_TRUE(map);
  EXPECT_EQ(map->inicio_de_linea, (std::vector<std::uint32_t>{0, 1, 4}));
  // One start column per raw row: the short line's 0, then 0, 40 and 80 for the long line.
  EXPECT_EQ(map->cortes, (std::vector<std::uint32_t>{0, 0, 40, 80}));
}

// Sets the line count before passing the map, since a map for another count is refused. Without a
// wrap width, or when no line is long enough, the map stays null and each line is one row.
Disposicion layout_of(const Buffer& buf, std::optional<std::size_t> wrap, std::vector<LineRange> folds) {
  Disposicion d;
  d.lineas = buf.len_lines();
  d.alto_fila = 10.0f;
  std::shared_ptr<const MapaAjuste> map;
  if (wrap) {
    if (auto m = MapaAjuste::construir(*wrap, d.lineas, buf.line_lens(), buf)) {
      map = std::make_shared<const MapaAjuste>(std::move(*m));
    }
  }
  d.con_ajuste(map);
  d.con_pliegues(std::move(folds));
  return d;
}

TEST(Geometria, RowsOfFoldsWithoutWrap) {
  const Buffer buf = Buffer::from_str("0\n1\n2\n3\n4\n5\n6\n7\n8\n9");
  const Disposicion d = layout_of(buf, std::nullopt, {{3, 5}});
  // Ten lines less the three hidden ones leave seven rows.
  EXPECT_EQ(d.filas(), 7u);
  EXPECT_EQ(d.fila_de_pos(4, 2), 2u);  // hidden: its header's row
  EXPECT_EQ(d.fila_de_pos(6, 0), 3u);
  EXPECT_EQ(d.linea_de_fila(3).linea, 6u);
  EXPECT_TRUE(d.esta_oculta(5));
  EXPECT_FALSE(d.esta_oculta(6));
}

TEST(Geometria, RowsOfWrapAndFolds) {
  // Raw rows: line 0 | line 1: 1-3 | 2 | 3 | 4 | line 5: 7-9 | 6 | 7; lines 3 to 5 folded.
  const Buffer buf = Buffer::from_str("head\n" + LONG + "\ntwo\nthree\nfour\n" + LONG + "\nsix\nseven");
  const Disposicion d = layout_of(buf, 40, {{3, 5}});
  ASSERT_TRUE(d.ajuste);
  EXPECT_EQ(d.filas(), 7u);
  struct PosCase {
    std::size_t line, col, row;
  };
  // A column equal to a cut belongs to the row that starts there, so 39 and 40 lie on different
  // rows. A line past the end gives the last row.
  const PosCase positions[] = {
      {0, 0, 0},  {1, 39, 1}, {1, 40, 2}, {1, 85, 3}, {2, 1, 4}, {4, 2, 4},  // hidden: the header's row
      {5, 50, 4}, {6, 0, 5},  {7, 3, 6},  {99, 0, 6},
  };
  for (const PosCase& p : positions) {
    SCOPED_TRACE(testing::Message() << p.line << ":" << p.col);
    EXPECT_EQ(d.fila_de_pos(p.line, p.col), p.row);
  }
  // Each Fila is the line, its start column and its end column; the end is missing on the last row
  // of a line.
  const std::pair<std::size_t, Fila> rows[] = {
      {0, {0, 0, std::nullopt}},  {1, {1, 0, 40}},           {2, {1, 40, 80}},
      {3, {1, 80, std::nullopt}}, {4, {2, 0, std::nullopt}}, {5, {6, 0, std::nullopt}},
      {6, {7, 0, std::nullopt}},  {9, {7, 0, std::nullopt}},  // capped at the last row
  };
  for (const auto& [row, fila] : rows) {
    SCOPED_TRACE(row);
    EXPECT_EQ(d.linea_de_fila(row), fila);
  }
  // A map built for another line count is not used.
  Disposicion other;
  // The map was built for 8 lines, so a layout of 3 has to refuse it.
  other.lineas = 3;
  other.con_ajuste(d.ajuste);
  EXPECT_FALSE(other.ajuste);
}

TEST(Geometria, FoldRangesAreFilteredAndMerged) {
  const Buffer buf = Buffer::from_str("0\n1\n2\n3\n4\n5\n6\n7\n8\n9");
  const Disposicion d = layout_of(buf, std::nullopt, {{5, 7}, {2, 4}, {0, 3}, {6, 3}, {8, 50}});
  EXPECT_EQ(d.ocultos, (std::vector<LineRange>{{2, 9}}));
  const Disposicion apart = layout_of(buf, std::nullopt, {{2, 3}, {5, 6}});
  EXPECT_EQ(apart.ocultos, (std::vector<LineRange>{{2, 3}, {5, 6}}));
  // The visible row that follows each fold: two lines show before the first, three before the
  // second.
  EXPECT_EQ(apart.fila_visible, (std::vector<std::size_t>{2, 3}));
  EXPECT_EQ(apart.linea_de_fila(3).linea, 7u);
}

TEST(Geometria, PixelsAndRows) {
  // 99 breaks make 100 lines, the last one empty.
  const Buffer buf = Buffer::from_str(std::string(99, '\n'));
  Disposicion d = layout_of(buf, std::nullopt, {});
  d.alto_fila = 16.8f;
  // A point exactly on the boundary belongs to the row below it.
  EXPECT_EQ(d.fila_en_y(2 * 16.8f), 2u);
  EXPECT_EQ(d.fila_en_y(-5.0f), 0u);
  EXPECT_EQ(d.fila_en_y(1e30f), 99u);
  // A row past the end is placed at the bottom of the text, 100 rows down.
  EXPECT_EQ(d.y_de(1000), 16.8f * 100);

  const Desplazamiento s = Desplazamiento::desde_y(16.8f * 3 + 4.0f, 7.0f, d);
  // 54.4 pixels are three whole rows and 4 pixels more.
  EXPECT_EQ(s.fila, 3u);
  EXPECT_NEAR(s.offset_y, 4.0f, 1e-4f);
  EXPECT_EQ(s.x, 7.0f);
  const Desplazamiento unnormalised{0, 16.8f * 3 + 4.0f, 7.0f};
  // An offset larger than a row is carried over into the row number.
  EXPECT_EQ(unnormalised.normalizar(d).fila, 3u);
}

TEST(Geometria, Viewport) {
  const Buffer buf = Buffer::from_str(std::string(99, '\n'));  // 100 lines
  const Disposicion d = layout_of(buf, std::nullopt, {});      // rows of 10 px
  Viewport v;
  EXPECT_EQ(v.filas_completas(d), 200u);
  EXPECT_EQ(v.filas_a_materializar(d), 202u);
  v.alto = 100.0f;
  v.margen = 2;
  v.desplazamiento = {50, 0.0f, 0.0f};
  EXPECT_EQ(v.filas_completas(d), 10u);
  // The text is 1000 pixels high and the view 100, so the last 900 is the furthest scroll that
  // still fills it.
  EXPECT_EQ(v.max_y(d), 900.0f);
  // Rows 50 to 59 show at first. Row 45 with its margin of two puts 43 at the top.
  EXPECT_EQ(v.asegurar_fila_visible(d, 45).fila, 43u);  // two rows above it show
  // Row 72 has to be the last of ten rows, so the top is 63.
  EXPECT_EQ(v.asegurar_fila_visible(d, 70).fila, 63u);  // two rows below it show
  // Row 55 already has its margin on both sides, so the scroll must not move.
  EXPECT_EQ(v.asegurar_fila_visible(d, 55), v.desplazamiento);
  EXPECT_EQ(v.desplazar_y(d, 1e9f).fila, 90u);
  EXPECT_EQ(v.desplazar_y(d, -1e9f).fila, 0u);
  EXPECT_EQ(v.desplazar_y(d, 25.0f), (Desplazamiento{52, 5.0f, 0.0f}));
  v.desplazamiento = {5, 3.0f, 0.0f};
  // Three pixels of row 5 are scrolled away, so drawing starts at -3; ten full rows and two more
  // end the range at 17.
  EXPECT_EQ(v.rango_visible(d), std::make_tuple(std::size_t{5}, std::size_t{17}, -3.0f));
  // Even zero lines give a view one row high.
  const Viewport lines = Viewport::por_lineas(0, MetricasEditor{});
  EXPECT_EQ(lines.alto, 16.8f);
}

TEST(Geometria, RowText) {
  // The second letter takes two bytes, so column 2 starts at byte 3; a column past the end gives
  // the length in bytes.
  EXPECT_EQ(byte_de_columna("añb", 2), 3u);
  EXPECT_EQ(byte_de_columna("añb", 9), 4u);
  EXPECT_EQ(texto_de_fila("añb\r\n", Fila{0, 0, std::nullopt}), "añb");
  EXPECT_EQ(texto_de_fila("añb\r\n", Fila{0, 1, 2}), "ñ");
  // An end before the start gives empty text.
  EXPECT_EQ(texto_de_fila("añb", Fila{0, 2, 1}), "");
  EXPECT_EQ(texto_de_fila("añb", Fila{0, 2, std::nullopt}), "b");
}

TEST(Geometria, PointToPosition) {
  EditorState s = marked::state("abcdef\nxyz|");
  const Viewport v;
  const float row0 = TEXT_TOP + 1.0f;
  EXPECT_EQ(s.pos_en(v, TEXT_LEFT + 2.4f * 7.2f, row0), (Pos{0, 2}));
  EXPECT_EQ(s.pos_en(v, TEXT_LEFT + 2.5f * 7.2f, row0), (Pos{0, 3}));  // halves go up
  EXPECT_EQ(s.pos_en(v, 0.0f, row0), (Pos{0, 0}));
  // The row is held at the last line even though the point is far below it.
  EXPECT_EQ(s.pos_en(v, 500.0f, 1000.0f), (Pos{1, 68}));  // not capped at the line's length
  Viewport scrolled;
  scrolled.desplazamiento = {1, 0.0f, 7.2f};
  EXPECT_EQ(s.pos_en(scrolled, TEXT_LEFT, row0), (Pos{1, 1}));

  // On a wrapped row the column stops at the next row's start.
  EditorState w = marked::state(LONG + "|");
  w.set_ajuste(true);
  // 40.5 advances give 40 columns, which matches the cuts in the long line.
  w.preparar_ajuste(20.0f + 40.5f * 7.2f, {});
  EXPECT_EQ(w.pos_en(v, 1000.0f, row0), (Pos{0, 40}));
  EXPECT_EQ(w.pos_en(v, TEXT_LEFT, row0 + 16.8f), (Pos{0, 40}));
}

TEST(Geometria, SoftWrapMapIsKeptUntilItsKeyChanges) {
  EditorState s = marked::state(LONG + "|");
  const float width = 20.0f + 40.5f * 7.2f;
  s.preparar_ajuste(width, {});
  EXPECT_FALSE(s.mapa_ajuste);  // soft wrap is off
  EXPECT_TRUE(s.alternar_ajuste());
  // Set so that the next call can be seen to clear it: wrapped text has no sideways scroll.
  s.desplazamiento_x = 30.0f;
  s.preparar_ajuste(width, {});
  ASSERT_TRUE(s.mapa_ajuste);
  EXPECT_EQ(s.desplazamiento_x, 0.0f);
  const auto built = s.mapa_ajuste;
  s.preparar_ajuste(width, {});
  // Comparing the pointers proves that the map was kept, not rebuilt with equal contents.
  EXPECT_EQ(s.mapa_ajuste, built);
  s.preparar_ajuste(15.0f, {});  // no room: the map stays as it was
  EXPECT_EQ(s.mapa_ajuste, built);
  s.set_ajuste(true);
  EXPECT_EQ(s.mapa_ajuste, built);
  // Stands for an edit: the text is unchanged, but the new revision alone must force another map.
  ++s.revision;
  s.preparar_ajuste(width, {});
  EXPECT_NE(s.mapa_ajuste, built);
  EXPECT_EQ(s.clave_ajuste, (quorbel_widget_text_editor::state::ClaveAjuste{40, s.revision, 1}));
  EXPECT_FALSE(s.alternar_ajuste());
  EXPECT_FALSE(s.mapa_ajuste);
  EXPECT_FALSE(s.clave_ajuste);
}

TEST(Geometria, PointerDragSelectsFromThePress) {
  EditorState s = marked::state("abcdef\nghijkl\nmnopqr|");
  const MetricasEditor m;
  s.primera_fila = 1;
  const float x = TEXT_LEFT + 7.2f, y = TEXT_TOP + 8.0f;  // line 1, column 1
  s.pointer_drag(m, x, y, 0.0f, 0.0f);
  EXPECT_EQ(s.cursor.pos(), (Pos{1, 1}));
  EXPECT_EQ(s.cursor.anchor, (Pos{1, 1}));
  s.pointer_drag(m, x, y, 14.4f, 16.8f);
  s.pointer_drag(m, x, y, 7.2f, 0.0f);
  EXPECT_EQ(s.cursor.anchor, (Pos{1, 1}));
  EXPECT_EQ(s.cursor.pos(), (Pos{2, 4}));
  ASSERT_TRUE(s.drag);
  EXPECT_EQ(s.drag->x, x);
  EXPECT_FLOAT_EQ(s.drag->dx, 21.6f);
  EXPECT_FLOAT_EQ(s.drag->dy, 16.8f);
  s.pointer_drag(m, x, y, 1e9f, 1e9f);  // capped at the text
  EXPECT_EQ(s.cursor.pos(), (Pos{2, 6}));
  // Only x differs from the previous press, and that is enough to drop the summed movement and
  // place the anchor again.
  s.pointer_drag(m, TEXT_LEFT, y, 0.0f, 0.0f);  // another press starts over
  EXPECT_EQ(s.cursor.pos(), (Pos{1, 0}));
  EXPECT_EQ(s.cursor.anchor, (Pos{1, 0}));
}

TEST(Geometria, ClicksAndScrollingThroughTheViewport) {
  EditorState s = marked::state("uno dos\ntres|");
  const Viewport v;
  // Times are passed in, so the double click does not depend on how fast the test runs.
  const Instant t0{};
  const float x = TEXT_LEFT + 5 * 7.2f, y = TEXT_TOP + 1.0f;
  s.click_en_at(v, x, y, t0);
  EXPECT_EQ(s.cursor.pos(), (Pos{0, 5}));
  s.click_en_at(v, x, y, t0 + 300ms);
  // A second click on the same spot after 300 ms selects the word under it.
  EXPECT_EQ(s.selected_text(), "dos");
  s.arrastrar_a(v, TEXT_LEFT + 100.0f, y + 16.8f);
  // The drag moves only the caret end, and its column, about 14, is held at the line's 4
  // characters.
  EXPECT_EQ(s.selected_text(), "dos\ntres");

  EditorState tall = marked::state(std::string(99, '\n'));
  Viewport view = Viewport::por_lineas(10, MetricasEditor{});
  tall.desplazar_px(view, 16.8f * 5 + 3.0f);
  EXPECT_EQ(tall.primera_fila, 5u);
  EXPECT_NEAR(tall.desplazamiento_y, 3.0f, 1e-3f);
  tall.set_caret_at(50, 0);
  tall.asegurar_caret_visible(view);
  // The view shows ten rows with no margin, so row 50 comes to rest as the last one: 50 - 9 is 41.
  EXPECT_EQ(tall.primera_fila, 41u);
}

}  // namespace
