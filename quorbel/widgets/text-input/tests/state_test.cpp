#include "text-input/state.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>

#include "keys.hpp"

namespace {

using namespace quorbel_widget_text_input;
using namespace text_input_testing;
using quorbel_widget_text_editor_core::clipboard::MemClipboard;
using quorbel_widget_text_editor_core::clipboard::NullClipboard;

// The x in box coordinates of the boundary after `n` characters, in an unscrolled field.
float x_after(const std::string& display, std::size_t n) {
  return 11.0f + prefix_width(display, n);
}

TextInputState field(std::string_view text) {
  TextInputState s;
  s.set_text(text);
  return s;
}

TEST(TextInputText, ConstructionPicksTheEditorOptions) {
  EXPECT_TRUE(TextInputState().editor.options.single_line);
  EXPECT_TRUE(TextInputState::masked().editor.options.single_line);
  EXPECT_TRUE(TextInputState::masked().is_masked());
  EXPECT_FALSE(TextInputState().is_masked());
  const TextInputState area = TextInputState::multiline();
  EXPECT_FALSE(area.editor.options.single_line);
  EXPECT_EQ(area.editor.options.indent_width, 2u);
  EXPECT_EQ(area.editor.options.page_lines, 12u);
  EXPECT_TRUE(area.is_empty());
}

TEST(TextInputText, ReplacingTheTextClearsTheHistory) {
  TextInputState s;
  s.apply_key(typed("a"));
  s.apply_key(typed("b"));
  ASSERT_FALSE(s.editor.undo.undo_steps().empty());
  s.push_str("c");
  EXPECT_EQ(s.text(), "abc");
  EXPECT_EQ(s.editor.cursor.col, 3u);
  EXPECT_TRUE(s.editor.undo.undo_steps().empty());

  EXPECT_EQ(s.pop(), U'c');
  EXPECT_EQ(s.text(), "ab");
  TextInputState accented = field("añ");
  EXPECT_EQ(accented.pop(), U'ñ');
  EXPECT_EQ(accented.text(), "a");

  TextInputState empty;
  EXPECT_EQ(empty.pop(), std::nullopt);
  EXPECT_FALSE(empty.borrar_seleccion());
  s.clear();
  EXPECT_TRUE(s.is_empty());
}

TEST(TextInputText, InsertingAndDeletingAreUndoable) {
  TextInputState s = field("hola");
  s.editor.set_caret_at(0, 2);
  s.insertar("\tX");  // unfiltered
  EXPECT_EQ(s.text(), "ho\tXla");
  EXPECT_EQ(s.editor.cursor.col, 4u);
  s.insertar("");
  EXPECT_EQ(s.editor.undo.undo_steps().size(), 1u);

  s.select_all();
  const auto revision = s.editor.revision;
  EXPECT_TRUE(s.borrar_seleccion());
  EXPECT_EQ(s.text(), "");
  EXPECT_EQ(s.editor.revision, revision + 1);

  EXPECT_TRUE(s.apply_key(typed("z", CTRL)));
  EXPECT_EQ(s.text(), "ho\tXla");
  EXPECT_TRUE(s.apply_key(typed("z", CTRL)));
  EXPECT_EQ(s.text(), "hola");
}

TEST(TextInputText, MaskedFieldShowsOneBulletPerCharacter) {
  TextInputState s = TextInputState::masked();
  s.set_text("aé€");
  EXPECT_EQ(s.display_text(), "•••");
  EXPECT_EQ(s.text(), "aé€");
  // Columns are taken against the bullets and count characters of the real text.
  EXPECT_EQ(s.col_at_x(x_after("•••", 2) + 0.1f), 2u);
  EXPECT_EQ(s.col_at_x(500.0f), 3u);
}

TEST(TextInputText, MaskedFieldNeverHandsItsTextToTheClipboard) {
  for (const auto mods : {CTRL, META}) {
    TextInputState s = TextInputState::masked();
    s.set_text("secreto");
    s.select_all();
    MemClipboard clipboard;
    EXPECT_FALSE(s.apply_key_with_clipboard(typed("c", mods), clipboard));
    EXPECT_FALSE(s.handle(input_event::Key{typed("X", mods)}, clipboard));
    EXPECT_EQ(clipboard.text, std::nullopt);
    EXPECT_EQ(s.text(), "secreto");
    EXPECT_TRUE(s.editor.has_selection());

    // Pasting into it still works; a plain field copies.
    clipboard.text = "abc";
    EXPECT_TRUE(s.handle(input_event::Key{typed("v", mods)}, clipboard));
    EXPECT_EQ(s.text(), "abc");
  }
  TextInputState plain = field("visible");
  plain.select_all();
  MemClipboard clipboard;
  EXPECT_TRUE(plain.handle(input_event::Key{typed("c", CTRL)}, clipboard));
  EXPECT_EQ(clipboard.text, "visible");
}

TEST(TextInputText, MaskedFieldKeepsNoUndoHistory) {
  TextInputState s = TextInputState::masked();
  NullClipboard none;
  for (const char* c : {"c", "l", "a", "v", "e"}) s.handle(input_event::Key{typed(c)}, none);
  s.handle(input_event::Key{named(NamedKeyCode::Backspace)}, none);
  s.insertar("X");
  s.select_all();
  s.borrar_seleccion();
  EXPECT_TRUE(s.editor.undo.undo_steps().empty());
  EXPECT_TRUE(s.editor.undo.redo_steps().empty());
  // Undo has nothing to bring back: the deleted passphrase is gone.
  EXPECT_FALSE(s.handle(input_event::Key{typed("z", CTRL)}, none));
  EXPECT_EQ(s.text(), "");
  s.set_text("otra");
  s.apply_key(typed("!"));
  EXPECT_TRUE(s.editor.undo.undo_steps().empty());
}

TEST(TextInputMeasure, PrefixEndingInWhiteSpaceCountsItsAdvance) {
  EXPECT_EQ(prefix_width("ab", 0), 0.0f);
  EXPECT_GT(prefix_width("ab ", 3), prefix_width("ab ", 2));
  EXPECT_GT(prefix_width("ab\u00a0", 3), prefix_width("ab", 2));
  EXPECT_EQ(prefix_width("ab", 10), prefix_width("ab", 2));
  EXPECT_EQ(prefix_width("", 3), 0.0f);
  // The field's own metrics: a larger size measures wider, the mono family differs.
  Metricas big;
  big.tamano = 26.0f;
  EXPECT_GT(prefix_width_m("abc", 3, big), prefix_width("abc", 3) * 1.5f);
}

TEST(TextInputMeasure, ColumnFromX) {
  const std::string text = "mano";
  const Metricas m;
  const float w1 = prefix_width(text, 1), w2 = prefix_width(text, 2);
  const float mid = (w1 + w2) * 0.5f;
  struct Case {
    const char* name;
    std::string_view text;
    float x;
    float pad;
    std::size_t col;
  };
  const Case cases[] = {
      {"empty text", "", 40.0f, 0.0f, 0},
      {"left of the padding", text, 5.0f, 11.0f, 0},
      {"on the padding", text, 11.0f, 11.0f, 0},
      {"right of the end", text, 500.0f, 11.0f, 4},
      {"exactly on a midpoint: the later boundary", text, mid, 0.0f, 2},
      {"just left of a midpoint", text, std::nextafter(mid, 0.0f), 0.0f, 1},
      {"just right of a boundary", text, w1 + 0.01f, 0.0f, 1},
      {"not a number", text, std::numeric_limits<float>::quiet_NaN(), 0.0f, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(col_from_x_pad_m(c.text, c.x, c.pad, m), c.col) << c.name;
}

TEST(TextInputMeasure, MetricsZoomAndEquality) {
  const Metricas mono = Metricas::mono(13.0f);
  EXPECT_EQ(mono.familia, "Liberation Mono");
  EXPECT_EQ(mono.alto_linea, 18.0f);  // 18.2 rounded
  EXPECT_EQ(mono.pad_izq, 8.0f);
  EXPECT_EQ(mono.con_zoom(10.0f).tamano, 39.0f);
  EXPECT_EQ(mono.con_zoom(10.0f).alto_linea, 54.0f);
  EXPECT_EQ(mono.con_zoom(0.1f).tamano, 6.5f);
  EXPECT_EQ(mono.con_zoom(0.1f).alto_linea, 9.0f);
  EXPECT_EQ(mono.con_zoom(0.1f).familia, mono.familia);

  TextInputState s;
  EXPECT_EQ(s.metricas(), Metricas{});
  s.set_metricas(mono);
  EXPECT_EQ(s.metricas(), mono);
  Metricas broken;
  broken.tamano = std::nanf("");
  EXPECT_FALSE(broken == broken);
  s.aplicar_metricas(broken);
  EXPECT_TRUE(std::isnan(s.metricas().tamano));
  // Copies of a state share its cells.
  TextInputState copy = s;
  copy.set_metricas(mono);
  EXPECT_EQ(s.metricas(), mono);
  copy.marcar_actividad(1234);
  EXPECT_EQ(s.actividad_ms(), 1234u);
}

TEST(TextInputScroll, KeepsTheCaretInView) {
  const std::string text = "una frase bastante larga para no caber en la caja";
  const float total = prefix_width(text, 1000);
  TextInputState s = field(text);
  EXPECT_EQ(s.scroll_x(text), 0.0f) << "not painted yet";

  *s.ancho_caja = total + 40.0f;
  EXPECT_EQ(s.scroll_x(text), 0.0f) << "everything fits";

  const float w = 120.0f, avail = w - 22.0f;
  *s.ancho_caja = w;
  EXPECT_FLOAT_EQ(s.scroll_x(text), total - avail) << "caret at the end: the end meets the right edge";
  s.editor.set_caret_at(0, 0);
  EXPECT_EQ(s.scroll_x(text), 0.0f);
  s.editor.set_caret_at(0, 20);
  EXPECT_FLOAT_EQ(s.scroll_x(text), prefix_width(text, 20) - avail + 8.0f);

  TextInputState empty;
  *empty.ancho_caja = w;
  EXPECT_EQ(empty.scroll_x(""), 0.0f);
  EXPECT_EQ(empty.col_at_x(50.0f), 0u);
}

class TextInputEvents : public ::testing::Test {
 protected:
  const std::string text = "hola mundo";
  TextInputState s = field(text);
  NullClipboard none;
  const Instant t0{};
};

TEST_F(TextInputEvents, ClickPlacesTheCaretAndRepeatsSelectAWord) {
  EXPECT_TRUE(s.handle_at(input_event::Click{x_after(text, 2) + 0.5f, 9.0f}, none, t0));
  EXPECT_EQ(s.editor.cursor.col, 2u);
  EXPECT_FALSE(s.editor.has_selection());
  EXPECT_TRUE(s.handle_at(input_event::Click{x_after(text, 2) + 0.5f, 9.0f}, none,
                          t0 + std::chrono::milliseconds(100)));
  EXPECT_EQ(s.editor.selected_text(), "hola");
  // Long after, a click starts a new series.
  s.handle_at(input_event::Click{x_after(text, 7), 9.0f}, none, t0 + std::chrono::seconds(5));
  EXPECT_EQ(s.editor.cursor.col, 7u);
  EXPECT_FALSE(s.editor.has_selection());
}

TEST_F(TextInputEvents, DragAnchorsAtItsStartAndAddsUpItsSteps) {
  const float start = x_after(text, 1);
  const float step = (x_after(text, 6) - start) / 2.0f;
  // No click first: the first step anchors at the press point.
  EXPECT_TRUE(s.handle_at(input_event::Drag{start, 5.0f, step, 0.0f}, none, t0));
  EXPECT_TRUE(s.dragging);
  EXPECT_TRUE(s.handle_at(input_event::Drag{start, 5.0f, step, 0.0f}, none, t0));
  EXPECT_EQ(s.editor.selected_text(), "ola m");
  EXPECT_FLOAT_EQ(s.drag_x, start + 2 * step);

  const auto cursor = s.editor.cursor;
  EXPECT_FALSE(s.handle_at(input_event::Release{}, none, t0));
  EXPECT_FALSE(s.dragging);
  EXPECT_FALSE(s.handle_at(input_event::RightClick{300.0f, 200.0f}, none, t0));
  EXPECT_EQ(s.editor.cursor, cursor);
  EXPECT_EQ(s.text(), text);

  // A click ends a drag: the next step anchors afresh.
  s.handle_at(input_event::Drag{start, 5.0f, 0.0f, 0.0f}, none, t0);
  s.handle_at(input_event::Click{start, 5.0f}, none, t0);
  EXPECT_FALSE(s.dragging);
}

TEST_F(TextInputEvents, KeysAndInputMethodsGoToTheEditor) {
  EXPECT_TRUE(s.handle(input_event::Key{typed("!")}, none));
  EXPECT_EQ(s.text(), "hola mundo!");
  EXPECT_FALSE(s.handle(input_event::Key{named(NamedKeyCode::Enter)}, none)) << "a single line";
  auto released = typed("x");
  released.released = true;
  EXPECT_FALSE(s.handle(input_event::Key{released}, none));
  EXPECT_TRUE(s.handle(input_event::Ime{quorbel_entrada::ImeCommit{"á\nb"}}, none));
  EXPECT_EQ(s.text(), "hola mundo!á b");
  EXPECT_FALSE(s.apply_ime(quorbel_entrada::ImeEnabled{}));
}

TEST(TextInputFloat, RestsOnlyWhenUnfocusedAndEmpty) {
  EXPECT_EQ(float_target(false, TextInputState()), 0.0f);
  EXPECT_EQ(float_target(true, TextInputState()), 1.0f);
  EXPECT_EQ(float_target(false, field("x")), 1.0f);
}

}  // namespace
