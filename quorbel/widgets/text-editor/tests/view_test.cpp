/*
 * Exercises the layout queries an editor view paints from, the clipping of spans and runs to one
 * visual row, and the pointer handlers that turn input into the host's messages. The window tests
 * share one buffer and a layout that holds both a wrapped line and a fold, so buffer lines, visual
 * rows and columns all differ. The clipping tests also tell a result that borrows its input from
 * one holding new items.
 */
#include "text-editor/view.hpp"

#include <gtest/gtest.h>

#include "marked.hpp"
#include "text-editor/state.hpp"
#include "text-editor/view_pointer.hpp"

namespace {

using namespace quorbel_widget_text_editor::view;
using quorbel_widget_text_editor::geometria::LineRange;
using quorbel_widget_text_editor::geometria::MapaAjuste;
using quorbel_widget_text_editor::state::EditorState;
using quorbel_widget_text_editor_core::buffer::Buffer;
using quorbel_widget_text_editor_core::highlight::SpanKind;

using StyledRun = quorbel_widget_text_editor::view::Run<int>;  // Test has a Run of its own

// 39 + 1 + 39 + 1 + 20 = 100 characters: at 40 columns the rows start at 0, 40 and 80, each break
// falling just after a space, and the last row holds 20.
const std::string LONG = std::string(39, 'a') + " " + std::string(39, 'b') + " " + std::string(20, 'c');

// Lines: 0 "x", 1 wrapped at 0, 40, 80, 2 "y", 3 to 5 folded away, 6 "z".
Disposicion sample_layout(const Buffer& buf) {
  Disposicion d;
  d.lineas = buf.len_lines();
  d.con_ajuste(
      std::make_shared<const MapaAjuste>(*MapaAjuste::construir(40, d.lineas, buf.line_lens(), buf)));
  d.con_pliegues({{3, 5}});
  return d;
}

const Buffer SAMPLE = Buffer::from_str("x\n" + LONG + "\ny\n3\n4\n5\nz");

TEST(EditorView, WindowOfRows) {
  const Disposicion d = sample_layout(SAMPLE);
  EXPECT_EQ((Ventana{d, 0, 0}.rango_lineas()), (std::pair<std::size_t, std::size_t>{0, 0}));
  const Ventana w{d, 2, 4};  // rows: line 1 at 40, line 1 at 80, line 2, line 6
  EXPECT_EQ(w.rango_lineas(), (std::pair<std::size_t, std::size_t>{1, 6}));
  EXPECT_EQ(w.fila_de(1), (Fila{1, 80, std::nullopt}));
  EXPECT_EQ(w.linea_de(3), 6u);

  // Column 45 lies in the row that starts at 40, so it lands at 45 - 40 = 5 on the window's first
  // row.
  EXPECT_EQ(w.ubicar(1, 45), (std::pair<std::size_t, std::size_t>{0, 5}));
  EXPECT_EQ(w.ubicar(6, 0), (std::pair<std::size_t, std::size_t>{3, 0}));
  EXPECT_EQ(w.ubicar(4, 0), std::nullopt);   // folded
  EXPECT_EQ(w.ubicar(1, 10), std::nullopt);  // one row above the window
  EXPECT_EQ(w.ubicar(0, 0), std::nullopt);
}

TEST(EditorView, PiecesOfAColumnRange) {
  const Disposicion d = sample_layout(SAMPLE);
  const Ventana whole{d, 0, 10};
  EXPECT_TRUE(whole.tramos(1, 3, 3).empty());
  EXPECT_TRUE(whole.tramos(4, 0, 5).empty());  // folded
  EXPECT_EQ(whole.tramos(1, 0, 100),
            (std::vector<Tramo>{{1, 0, 40, false}, {2, 0, 40, false}, {3, 0, 20, true}}));
  // Columns are counted from each row's own start: 45 - 40 = 5 on the second row of the line, 85 -
  // 80 = 5 on the third.
  EXPECT_EQ(whole.tramos(1, 45, 85), (std::vector<Tramo>{{2, 5, 40, false}, {3, 0, 5, true}}));
  // Past the line's end the range stops at its last row.
  EXPECT_EQ(whole.tramos(2, 0, 50), (std::vector<Tramo>{{4, 0, 50, true}}));
  // Only the rows inside the window.
  const Ventana part{d, 2, 1};
  // Row numbers are relative to the window, so layout row 2 comes back as 0.
  EXPECT_EQ(part.tramos(1, 0, 100), (std::vector<Tramo>{{0, 0, 40, false}}));
}

TEST(EditorView, ClippingToARow) {
  const std::vector<Span> spans = {{0, 35, SpanKind::Keyword},
                                   {30, 50, SpanKind::String},
                                   {10, 20, SpanKind::Type},
                                   {78, 90, SpanKind::Comment}};
  // Against columns 40 to 80, the spans ending at 35 and 20 drop out, 30 to 50 becomes 0 to 10,
  // and 78 to 90 becomes 38 to 40.
  const Fila middle{1, 40, 80};
  const auto clipped_spans = spans_de_fila(spans, middle);
  EXPECT_FALSE(clipped_spans.borrowed());
  EXPECT_EQ(std::vector<Span>(clipped_spans.begin(), clipped_spans.end()),
            (std::vector<Span>{{0, 10, SpanKind::String}, {38, 40, SpanKind::Comment}}));
  const auto whole = spans_de_fila(spans, Fila{1, 0, std::nullopt});
  EXPECT_TRUE(whole.borrowed());
  // A row covering the whole line hands back the caller's own storage, so the spans must outlive
  // the result.
  EXPECT_EQ(whole.items().data(), spans.data());

  const std::vector<StyledSpan> styled = {
      {35, 45, SpanStyle{"Liberation Mono", {}, std::nullopt, {}, 700, 1}}};
  const auto clipped = styled_de_fila(styled, middle);
  ASSERT_EQ(clipped.size(), 1u);
  EXPECT_EQ(clipped[0].start, 0u);
  EXPECT_EQ(clipped[0].end, 5u);
  EXPECT_EQ(clipped[0].style, styled[0].style);

  // Runs count bytes of the line's text: "ñ" is two.
  const std::vector<StyledRun> runs = {{0, 3, 7}, {3, 6, 8}};
  // The row starts at character 2, which is byte 3. The first run ends there and drops out; the
  // second covers "bc" and the CR, and is cut to 0 to 2 because the line break is not part of the
  // row.
  const auto row = runs_de_fila(runs, "añbc\r\n", Fila{0, 2, std::nullopt});
  ASSERT_EQ(row.size(), 1u);
  EXPECT_EQ(row[0], (StyledRun{0, 2, 8}));
  EXPECT_TRUE(runs_de_fila(runs, "añbc", Fila{0, 0, std::nullopt}).borrowed());
}

TEST(EditorView, IndentationALineShows) {
  EditorState s = marked::state("    word\n\n  \t\n\tx\n\n\nnext\n|");
  EXPECT_EQ(quorbel_widget_text_editor::view::sangria_efectiva(s, 0), 4u);
  EXPECT_EQ(sangria_efectiva(s, 1), 4u);  // blank: the line above
  EXPECT_EQ(sangria_efectiva(s, 2), 4u);
  EXPECT_EQ(sangria_efectiva(s, 4), 4u);  // under a TAB
  EXPECT_EQ(sangria_efectiva(s, 7), 0u);
  // Nothing stands above the first line, and the indented line below it is not consulted.
  EditorState blank_start = marked::state("\n  a|");
  EXPECT_EQ(sangria_efectiva(blank_start, 0), 0u);
  // At most 64 lines above are read.
  EditorState far = marked::state("  a" + std::string(65, '\n') + "|");
  EXPECT_EQ(sangria_efectiva(far, 64), 2u);
  EXPECT_EQ(sangria_efectiva(far, 65), 0u);
}

TEST(EditorView, WithAlpha) {
  const Color opaque{0.2f, 0.4f, 0.6f, 1.0f};
  // Half of 255 is 127.5, and the expected alpha is 127; a colour channel of 0.5 is expected as
  // 128 further down.
  EXPECT_EQ(with_alpha(opaque, 0.5f), Color::from_rgba8(51, 102, 153, 127));
  EXPECT_EQ(with_alpha(opaque, 2.0f).a, 1.0f);
  EXPECT_EQ(with_alpha(opaque, -1.0f).a, 0.0f);
  EXPECT_EQ(with_alpha(Color{2.0f, -1.0f, 0.5f, 0.5f}, 1.0f), Color::from_rgba8(255, 0, 128, 128));
}

TEST(EditorView, PaletteDiagnosticsBySeverity) {
  const EditorPalette p;
  EXPECT_EQ(p.diagnostic(0), Color::from_rgba8(220, 110, 110));
  EXPECT_EQ(p.diagnostic(3), Color::from_rgba8(140, 152, 170));
}

// The host message of these tests; its equality lets a message taken from a handler be compared
// whole.
struct Pointer {
  std::optional<EditorPointer> event;  // none: the drag ended
  bool operator==(const Pointer&) const = default;
};

TEST(EditorView, PointerInputBecomesTheHostsMessages) {
  using View = quorbel_compositor::View<Pointer>;
  View area = with_pointer_input(
      View(), [](EditorPointer e) { return Pointer{e}; }, std::optional<Pointer>(Pointer{}));
  const auto& rare = *area.node().rare;
  EXPECT_EQ(rare.on_click_at(3, 4, 100, 50)->get<Pointer>(), (Pointer{EditorClick{3, 4}}));
  // The handler takes the movement before the position, while the event lists the position first.
  EXPECT_EQ(rare.draggable_at(false, 1, 2, 3, 4)->get<Pointer>(), (Pointer{EditorDrag{3, 4, 1, 2}}));
  EXPECT_EQ(rare.draggable_at(true, 0, 0, 3, 4)->get<Pointer>(), Pointer{});

  View quiet = with_pointer_input(
      View(), [](EditorPointer e) { return Pointer{e}; }, std::optional<Pointer>());
  // Without an end message the handler is still installed, but the end of a drag yields nothing.
  EXPECT_FALSE(quiet.node().rare->draggable_at(true, 0, 0, 3, 4));
}

}  // namespace
