/*
 * Builds the node tree of the editor's content from the editor state. `content_node` picks the
 * window of lines to draw and stores it in a `Shown`, which every other builder only reads.
 * `gutter` and `text_area` then turn that window into absolutely placed boxes, all positioned
 * through `row_top` and, for columns, `cell_left`, so numbers, text and marks share one grid. The
 * `add_*` functions append to one list, and the order of their calls in `text_area` is the order
 * of the children. `Shown` must have its line count, first row and row count set before any
 * builder runs.
 */
#include "text-editor/content_view.hpp"

#include <algorithm>
#include <string>

#include "text-editor-core/bracket.hpp"
#include "text-editor/content_geometry.hpp"
#include "text-editor/state.hpp"
#include "unicode/unicode.hpp"

namespace quorbel_widget_text_editor::view {
namespace {

using quorbel_compositor::TextAlign;
using quorbel_compositor::ViewNode;
using quorbel_widget_text_editor_core::highlight::SpanKind;
using Dim = layout::Dimension;
using Inset = layout::LengthPercentageAuto;

// The message type of the views built here. No handler is attached to them, so no message is ever
// made, and `into_node` yields plain nodes that fit a view of another message type.
struct Untyped {};
using Node = quorbel_compositor::View<Untyped>;

// Equals the sum of the number box's measures in `gutter`: 6 on the left, 31.5 wide, 8 on the
// right. Change them together.
constexpr float GUTTER_WIDTH = 45.5f;
// Fixed, whatever the width of the text area; what reaches beyond the area is cut by the area's
// `clip()`.
constexpr float TEXT_ROW_WIDTH = 2000.0f;
constexpr float TEXT_SIZE = 13.0f;
constexpr float NUMBER_SIZE = 11.05f;
constexpr float UNDERLINE_HEIGHT = 1.5f;
constexpr float CARET_WIDTH = 2.0f;
constexpr float CARET_HEIGHT = 14.2f;

float row_top(std::size_t row) {
  return static_cast<float>(row) * content::LINE_HEIGHT + content::TEXT_TOP;
}
// `column` counts characters within the row. Each one is taken to be a cell wide, which is why the
// texts drawn on this grid are set with `mono()`.
float cell_left(std::size_t column) {
  return static_cast<float>(column) * content::CELL_WIDTH + content::TEXT_LEFT;
}

// An absolutely placed box at (left, top) of the given size.
Node placed(float left, float top, float width, float height) {
  return Node().style([&](layout::Style& s) {
    s.position = layout::Position::Absolute;
    s.inset.left = Inset::length(left);
    s.inset.top = Inset::length(top);
    s.size = {Dim::length(width), Dim::length(height)};
  });
}

ViewNode rect(float left, float top, float width, float height, scene::Color colour) {
  return placed(left, top, width, height).background(colour).into_node();
}

// A band across the whole row.
ViewNode band(std::size_t row, scene::Color colour) {
  // Tied to both sides of the parent instead of to a column, so it needs neither the text's width
  // nor `cell_left` and also covers the space left of the first cell.
  return Node()
      .style([&](layout::Style& s) {
        s.position = layout::Position::Absolute;
        s.inset.left = Inset::length(0);
        s.inset.right = Inset::length(0);
        s.inset.top = Inset::length(row_top(row));
        s.size = {Dim::percent(1), Dim::length(content::LINE_HEIGHT)};
      })
      .background(colour)
      .into_node();
}

// The layer every drawn piece sits in, covering its parent.
ViewNode layer(std::vector<ViewNode> children) {
  // The box starts at the parent's top left corner and fills it, so the pieces' insets can be read
  // as positions in the parent. The children are moved in after `into_node`, because they are
  // finished nodes already.
  ViewNode node = Node()
                      .style([](layout::Style& s) {
                        s.position = layout::Position::Absolute;
                        s.inset.left = Inset::length(0);
                        s.inset.top = Inset::length(0);
                        s.size = {Dim::percent(1), Dim::percent(1)};
                      })
                      .into_node();
  node.children = std::move(children);
  return node;
}

// Kinds without a case of their own share the last colour. `Plain` would get it too, so `text_row`
// drops those spans before asking.
scene::Color span_colour(SpanKind kind) {
  switch (kind) {
    case SpanKind::Keyword:
      return scene::Color::from_rgba8(0xc6, 0x78, 0xdd);
    case SpanKind::Function:
      return scene::Color::from_rgba8(0x61, 0xaf, 0xef);
    case SpanKind::String:
      return scene::Color::from_rgba8(0x98, 0xc3, 0x79);
    case SpanKind::Constant:
      return scene::Color::from_rgba8(0xd1, 0x9a, 0x66);
    case SpanKind::Comment:
    case SpanKind::Punctuation:
      return scene::Color::from_rgba8(0x8c, 0x98, 0xaa);
    case SpanKind::Operator:
    case SpanKind::Identifier:
      return scene::Color::from_rgba8(0xd6, 0xde, 0xe8);
    default:
      return scene::Color::from_rgba8(0xe5, 0xc0, 0x7b);
  }
}

// What the content shows: the rows from `first` on, over a layout without folds or wrap.
struct Shown {
  // Held by reference: a `Shown` is valid only as long as the state and palette given to
  // `content_node`, so no node may keep one.
  const state::EditorState& state;
  const EditorPalette& palette;
  geometria::Disposicion layout;
  std::size_t first = 0;
  std::size_t rows = 0;

  // Built anew on each call from the current fields, so a window taken before `rows` is set would
  // be an empty one.
  Ventana window() const { return Ventana{layout, first, rows}; }
  // Inclusive: with `first` 10 and 5 rows it is 14. With no rows it returns `first`, which is not
  // shown, so loops that run up to it must also test `rows > 0`.
  std::size_t last_line() const { return rows == 0 ? first : first + rows - 1; }
};

// The line without its trailing line break characters, so that they are neither drawn nor counted
// as columns.
std::string line_text(const state::EditorState& state, std::size_t line) {
  std::string text = state.buffer.line(line);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

ViewNode gutter(const Shown& shown) {
  const Ventana window = shown.window();
  std::vector<ViewNode> numbers;
  for (std::size_t k = 0; k < shown.rows; ++k) {
    const Fila fila = window.fila_de(k);
    // A row that does not begin at column 0 continues the line above and gets no number. Guard
    // lines get none either. The row keeps its place, since the position comes from `k` and not
    // from the count of numbers drawn.
    if (fila.inicio != 0 || shown.state.is_guard_line(fila.linea)) continue;
    // Only the primary cursor decides which number is highlighted; extra cursors have no effect
    // here.
    const bool current = fila.linea == shown.state.cursor.line;
    numbers.push_back(
        Node()
            .style([&](layout::Style& s) {
              s.position = layout::Position::Absolute;
              s.inset.left = Inset::length(6);
              s.inset.right = Inset::length(8);
              s.inset.top = Inset::length(row_top(k));
              s.size = {Dim::length(31.5f), Dim::length(content::LINE_HEIGHT)};
              s.align_items = layout::AlignItems::Center;
            })
            .text_aligned(std::to_string(fila.linea + 1), NUMBER_SIZE,
                          current ? shown.palette.current_line_number : shown.palette.line_number,
                          TextAlign::End)
            .mono()
            .into_node());
  }
  ViewNode node = Node()
                      .style([](layout::Style& s) {
                        s.size = {Dim::length(GUTTER_WIDTH), Dim::percent(1)};
                      })
                      .background(shown.palette.gutter_background)
                      .clip()
                      .into_node();
  node.children.push_back(layer(std::move(numbers)));
  return node;
}

// Backgrounds are looked up by document line but drawn by row. The list may be shorter than the
// document, and an entry may be unset; both mean no band.
void add_line_backgrounds(const Shown& shown, std::vector<ViewNode>& out) {
  const auto& backgrounds = shown.state.line_backgrounds;
  for (std::size_t k = 0; k < shown.rows; ++k) {
    const std::size_t line = shown.window().linea_de(k);
    if (line < backgrounds.size() && backgrounds[line]) out.push_back(band(k, *backgrounds[line]));
  }
}

// Follows the primary cursor only. When `ubicar` finds no place for the caret in the window, no
// band is added.
void add_current_line(const Shown& shown, std::vector<ViewNode>& out) {
  const auto& caret = shown.state.cursor;
  if (const auto at = shown.window().ubicar(caret.line, caret.col)) {
    out.push_back(band(at->first, shown.palette.current_line));
  }
}

// Draws each cursor's selection line by line, limited to the shown lines, so a selection over the
// whole document costs no more than the window. A selected line break is shown as one extra cell.
void add_selections(const Shown& shown, std::vector<ViewNode>& out) {
  const auto& buffer = shown.state.buffer;
  const Ventana window = shown.window();
  for (const auto& cursor : shown.state.all_cursors()) {
    if (!cursor.has_selection()) continue;
    const auto [from, to] = cursor.selection_range(buffer);
    const auto start = buffer.offset_to_pos(from);
    const auto end = buffer.offset_to_pos(to);
    const std::size_t top = std::max(start.line, shown.first);
    const std::size_t bottom = std::min(end.line, shown.last_line());
    // If the selection lies wholly outside the window, `top` is greater than `bottom` and nothing
    // runs. The test on `rows` covers the empty window, where `last_line()` still names a line.
    for (std::size_t line = top; line <= bottom && shown.rows > 0; ++line) {
      const std::size_t a = line == start.line ? start.col : 0;
      const std::size_t b = line == end.line ? end.col : buffer.line_len_chars(line);
      const bool empty = b <= a;
      const bool continues = line < end.line;
      // At least one column is asked for, so an empty line can still yield a piece to carry the
      // cell of its line break. `empty` then keeps that borrowed column out of the width.
      for (const Tramo& piece : window.tramos(line, a, std::max(b, a + 1))) {
        // Selected columns, plus one when the selection goes on to the next line and this piece
        // reaches the line's end. Six selected columns before a selected break give 7 cells, an
        // empty line in the middle gives 0 + 1, and a selection ending at column 0 gives 0 on its
        // last line and is skipped.
        const std::size_t columns =
            (empty ? 0 : piece.hasta - piece.desde) + (continues && piece.hasta_fin_de_linea);
        if (columns == 0) continue;
        out.push_back(rect(cell_left(piece.desde), row_top(piece.fila),
                           content::CELL_WIDTH * static_cast<float>(columns), content::LINE_HEIGHT,
                           shown.palette.selection));
      }
    }
  }
}

// Looks at the primary cursor only. The two brackets are located separately, so when the partner
// is scrolled out of the window the other one is still marked.
void add_bracket_pair(const Shown& shown, std::vector<ViewNode>& out) {
  const auto pair =
      quorbel_widget_text_editor_core::bracket::find_bracket_pair(shown.state.buffer, shown.state.cursor);
  if (!pair) return;
  for (const auto& p : {pair->bracket, pair->partner}) {
    if (const auto at = shown.window().ubicar(p.line, p.col)) {
      out.push_back(rect(cell_left(at->second), row_top(at->first), content::CELL_WIDTH, content::LINE_HEIGHT,
                         shown.palette.bracket_match));
    }
  }
}

// Null `spans` means the line has no highlighting result, and the text is drawn in one colour. An
// empty slice is different: it takes the runs path with no runs.
ViewNode text_row(std::size_t k, std::string text, const RowSlice<Span>* spans,
                  const EditorPalette& palette) {
  Node node = Node().style([&](layout::Style& s) {
    s.position = layout::Position::Absolute;
    s.inset.left = Inset::length(content::TEXT_LEFT);
    s.inset.top = Inset::length(row_top(k));
    s.size = {Dim::length(TEXT_ROW_WIDTH), Dim::length(content::LINE_HEIGHT)};
    if (!spans) s.align_items = layout::AlignItems::Center;
  });
  if (!spans)
    return std::move(node)
        .text_aligned(std::move(text), TEXT_SIZE, palette.text, TextAlign::Start)
        .mono()
        .no_wrap()  // a row is one line; wrapped it would run over the rows below
        .into_node();
  // Must be counted, and the runs built, before `text` is moved into the node below.
  const std::size_t chars = unicode::count_chars(text);
  std::vector<quorbel_compositor::TextRun> runs;
  for (const Span& span : *spans) {
    // Text outside the runs keeps `palette.text`, the base colour passed to `text_runs`, so plain
    // spans need no run.
    if (span.kind == SpanKind::Plain) continue;
    // Spans may reach past the row's text. With 5 characters, a span from 3 to 9 is cut to 3 to 5,
    // and one from 7 to 9 is dropped.
    const std::size_t end = std::min(span.end, chars);
    if (span.start >= end) continue;
    // Spans count characters while runs take byte offsets. In "né=" the sign is column 2 but byte
    // 3, because "é" takes two bytes in UTF-8.
    runs.push_back({geometria::byte_de_columna(text, span.start), geometria::byte_de_columna(text, end),
                    span_colour(span.kind)});
  }
  return std::move(node)
      .text_runs(std::move(text), TEXT_SIZE, palette.text, std::move(runs), TextAlign::Start)
      .mono()
      .into_node();
}

// Spans are indexed by document line, then cut down to the row. A line beyond the end of the spans
// is drawn without them rather than left out.
void add_text_rows(const Shown& shown, std::vector<ViewNode>& out) {
  const auto spans =
      shown.state.highlighted_spans(quorbel_widget_text_editor_core::highlight::Language::Text);
  const Ventana window = shown.window();
  for (std::size_t k = 0; k < shown.rows; ++k) {
    const Fila fila = window.fila_de(k);
    const std::string line = line_text(shown.state, fila.linea);
    // Copied, because `texto_de_fila` returns a view into `line`, while `text_row` needs a string
    // it can move into the node.
    std::string text(geometria::texto_de_fila(line, fila));
    if (fila.linea < spans.size()) {
      const auto row_spans = spans_de_fila(spans[fila.linea], fila);
      out.push_back(text_row(k, std::move(text), &row_spans, shown.palette));
    } else {
      out.push_back(text_row(k, std::move(text), nullptr, shown.palette));
    }
  }
}

// Underlines the marks of the state's diagnostics, coloured by severity. As with selections, only
// the lines both in the mark and in the window are walked.
void add_marked_ranges(const Shown& shown, std::vector<ViewNode>& out) {
  const Ventana window = shown.window();
  for (const auto& mark : shown.state.diagnostics) {
    const scene::Color colour = shown.palette.diagnostic(mark.severity);
    const std::size_t top = std::max(mark.start_line, shown.first);
    const std::size_t bottom = std::min(mark.end_line, shown.last_line());
    for (std::size_t line = top; line <= bottom && shown.rows > 0; ++line) {
      const std::size_t a = line == mark.start_line ? mark.start_col : 0;
      const std::size_t b = line == mark.end_line ? mark.end_col : a + 1;
      for (const Tramo& piece : window.tramos(line, a, b)) {
        // The underline starts 2 above the row's bottom and is 1.5 high, so it ends 0.5 short of
        // the next row.
        out.push_back(rect(cell_left(piece.desde), row_top(piece.fila) + content::LINE_HEIGHT - 2.0f,
                           content::CELL_WIDTH * static_cast<float>(piece.hasta - piece.desde),
                           UNDERLINE_HEIGHT, colour));
      }
    }
  }
}

// One caret for each cursor that has a place in the window, or none at all while `caret_shown` is
// false.
void add_carets(const Shown& shown, std::vector<ViewNode>& out) {
  if (!shown.state.caret_shown) return;
  const auto& preedit = shown.state.preedit;
  bool primary = true;
  for (const auto& cursor : shown.state.all_cursors()) {
    std::size_t column = cursor.col;
    // The composed text is drawn from the cursor on but is not part of the buffer, so the caret is
    // moved past it: column 4 with 3 composed characters gives 7. Only the first cursor listed is
    // moved, which `primary` tracks.
    if (primary && preedit) column += unicode::count_chars(preedit->text);
    primary = false;
    if (const auto at = shown.window().ubicar(cursor.line, column)) {
      out.push_back(rect(cell_left(at->second), row_top(at->first) + 2.0f, CARET_WIDTH, CARET_HEIGHT,
                         shown.palette.caret));
    }
  }
}

// Draws the text being composed at the primary cursor, on top of the row and without moving the
// text that follows it.
void add_composition(const Shown& shown, std::vector<ViewNode>& out) {
  const auto& preedit = shown.state.preedit;
  if (!preedit) return;
  const auto& caret = shown.state.cursor;
  const auto at = shown.window().ubicar(caret.line, caret.col);
  if (!at) return;
  const float left = cell_left(at->second);
  const float top = row_top(at->first);
  // Never narrower than one cell, so an empty composition still shows an underline.
  const float width = std::max(content::CELL_WIDTH * static_cast<float>(unicode::count_chars(preedit->text)),
                               content::CELL_WIDTH);
  out.push_back(placed(left, top, width, content::LINE_HEIGHT)
                    .text_aligned(preedit->text, TEXT_SIZE, shown.palette.text, TextAlign::Start)
                    .mono()
                    .into_node());
  out.push_back(rect(left, top + content::LINE_HEIGHT - 2.0f, width, UNDERLINE_HEIGHT, shown.palette.caret));
}

// The order of these calls matters: fills first, then the text, then underlines and carets, and
// the composition last, since it has to lie over the row's own text.
ViewNode text_area(const Shown& shown, float min_height) {
  std::vector<ViewNode> pieces;
  add_line_backgrounds(shown, pieces);
  add_current_line(shown, pieces);
  add_selections(shown, pieces);
  add_bracket_pair(shown, pieces);
  add_text_rows(shown, pieces);
  add_marked_ranges(shown, pieces);
  add_carets(shown, pieces);
  add_composition(shown, pieces);
  ViewNode node = Node()
                      .style([&](layout::Style& s) {
                        s.size = {Dim::percent(1), Dim::percent(1)};
                        // The pieces are absolutely placed and so add nothing to the area's own
                        // size; the minimum height makes room for the rows.
                        s.min_size.height = Dim::length(min_height);
                        s.flex_grow = 1;
                        s.flex_shrink = 1;
                      })
                      .background(shown.palette.background)
                      .clip()
                      .cursor(quorbel_compositor::CursorKind::Text)
                      .into_node();
  node.children.push_back(layer(std::move(pieces)));
  return node;
}

}  // namespace

// Draws one window of lines, but gives the accessibility tree the whole text and the caret's
// offset in it, so a reader is not limited to the drawn rows.
ViewNode detail::content_node(const state::EditorState& state, const EditorPalette& palette) {
  const std::size_t n = state.line_count();
  // The layout and row count start empty and are filled in just below, as the row count depends on
  // `first`.
  Shown shown{state, palette, {}, content::first_shown_line(n, state.primera_fila), 0};
  shown.layout.lineas = n;
  // The subtraction is unsigned and needs `first` to be no greater than `n`. With 30 lines and
  // `first` 10, 20 rows are shown, or `MAX_ROWS` if that is smaller.
  shown.rows = std::min(n, shown.first + content::MAX_ROWS) - shown.first;
  const float min_height = static_cast<float>(shown.rows) * content::LINE_HEIGHT;
  ViewNode row = Node()
                     .style([&](layout::Style& s) {
                       s.size = {Dim::percent(1), Dim::percent(1)};
                       s.min_size.height = Dim::length(min_height);
                       s.flex_grow = 1;
                       s.flex_shrink = 1;
                     })
                     .background(palette.background)
                     .clip()
                     .role(quorbel_compositor::Role::MultilineTextInput)
                     .aria_label("Editor de texto")
                     .aria_value(state.text())
                     .aria_caret(static_cast<std::uint32_t>(state.cursor.offset(state.buffer)))
                     .into_node();
  // The text is read through the row's text interface: its drawn lines, line numbers
  // and marks are not read again.
  row.children.push_back(gutter(shown));
  row.children.push_back(text_area(shown, min_height));
  for (ViewNode& part : row.children)
    part.semantics_mut().hidden = quorbel_compositor::semantics::TriState::True;
  return row;
}

}  // namespace quorbel_widget_text_editor::view
