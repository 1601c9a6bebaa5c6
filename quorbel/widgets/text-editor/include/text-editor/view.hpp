#pragma once
// What a host needs to draw an editor state without knowing its geometry: a
// window of visible rows, per-line runs and spans clipped to one row, the
// indentation a line shows, colours and the editor's palette.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "scene/color.hpp"
#include "text-editor-core/highlight.hpp"
#include "text-editor/geometria.hpp"

namespace quorbel_widget_text_editor::state {
class EditorState;
}

namespace quorbel_widget_text_editor::view {

using geometria::Disposicion;
using geometria::Fila;
using quorbel_widget_text_editor_core::highlight::Span;
using Color = scene::Color;

// One piece of a column range on one row of a window.
struct Tramo {
  std::size_t fila = 0;   // row within the window
  std::size_t desde = 0;  // columns relative to the row's first column, `hasta` exclusive
  std::size_t hasta = 0;
  bool hasta_fin_de_linea = false;  // the row is the last of its line

  bool operator==(const Tramo&) const = default;
};

// The rows shown, over a layout that must outlive it: row i is visible row `primera` + i.
struct Ventana {
  const Disposicion& disposicion;
  std::size_t primera = 0;
  std::size_t filas = 0;

  // Lines of the first and last row shown; (0, 0) for no rows.
  std::pair<std::size_t, std::size_t> rango_lineas() const;
  Fila fila_de(std::size_t i) const { return disposicion.linea_de_fila(primera + i); }
  std::size_t linea_de(std::size_t i) const { return fila_de(i).linea; }
  // (row in the window, column in the row) of a position; none when folded away or outside.
  std::optional<std::pair<std::size_t, std::size_t>> ubicar(std::size_t line, std::size_t col) const;
  // The visible pieces of the columns [desde, hasta) of one line.
  std::vector<Tramo> tramos(std::size_t line, std::size_t desde, std::size_t hasta) const;
};

// A line's list clipped to one row: the caller's own list when the row is the
// whole line, else a clipped copy. Borrows the caller's list, which must outlive it.
template <class T>
class RowSlice {
 public:
  explicit RowSlice(std::span<const T> borrowed) : items_(borrowed) {}
  explicit RowSlice(std::vector<T> owned) : items_(std::move(owned)) {}

  std::span<const T> items() const {
    if (const auto* b = std::get_if<std::span<const T>>(&items_)) return *b;
    return std::get<std::vector<T>>(items_);
  }
  bool borrowed() const { return std::holds_alternative<std::span<const T>>(items_); }
  std::size_t size() const { return items().size(); }
  const T& operator[](std::size_t i) const { return items()[i]; }
  auto begin() const { return items().begin(); }
  auto end() const { return items().end(); }

 private:
  std::variant<std::span<const T>, std::vector<T>> items_;
};

// A byte range of a line's text with a style carried unchanged.
template <class Style>
struct Run {
  std::size_t start = 0;
  std::size_t end = 0;  // exclusive
  Style style;

  bool operator==(const Run&) const = default;
};

// The style of a StyledSpan, carried unchanged by the clipping.
struct SpanStyle {
  std::optional<std::string> font;
  Color color;
  std::optional<Color> background;
  std::optional<Color> underline;
  std::uint16_t weight = 400;
  std::uint8_t flags = 0;

  bool operator==(const SpanStyle&) const = default;
};

// A character range of a line, end exclusive, with its style.
struct StyledSpan {
  std::size_t start = 0;
  std::size_t end = 0;
  SpanStyle style;

  bool operator==(const StyledSpan&) const = default;
};

// Byte range (from, to) of a row within its line's text (the break dropped).
std::pair<std::size_t, std::size_t> row_bytes(std::string_view line, const Fila& fila);

// The runs of a line clipped to one row, byte offsets made relative to the row.
template <class Style>
RowSlice<Run<Style>> runs_de_fila(const std::vector<Run<Style>>& runs, std::string_view line,
                                  const Fila& fila) {
  if (fila.inicio == 0 && !fila.fin) return RowSlice<Run<Style>>(std::span<const Run<Style>>(runs));
  const auto [from, to] = row_bytes(line, fila);
  std::vector<Run<Style>> out;
  for (const Run<Style>& r : runs) {
    const std::size_t a = std::max(r.start, from);
    const std::size_t b = std::min(r.end, to);
    if (a < b) out.push_back({a - from, b - from, r.style});
  }
  return RowSlice<Run<Style>>(std::move(out));
}

// The spans of a line clipped to one row, columns made relative to the row.
RowSlice<Span> spans_de_fila(const std::vector<Span>& spans, const Fila& fila);
RowSlice<StyledSpan> styled_de_fila(const std::vector<StyledSpan>& spans, const Fila& fila);

// The indentation a line shows: its own, or for a blank line that of the
// nearest non-blank line above (at most 64 lines up). A TAB moves to the next multiple of 4.
std::size_t sangria_efectiva(const state::EditorState& state, std::size_t line);

// The colour quantised to 8 bits per channel, its alpha multiplied by the factor clamped to 0..1.
Color with_alpha(Color color, float factor);

struct EditorPalette {
  Color background = Color::from_rgba8(16, 20, 28);
  Color gutter_background = Color::from_rgba8(22, 26, 36);
  Color selection = Color::from_rgba8(58, 78, 128);
  Color current_line = Color::from_rgba8(18, 22, 30);
  Color text = Color::from_rgba8(214, 222, 232);
  Color line_number = Color::from_rgba8(140, 152, 170);
  Color current_line_number = Color::from_rgba8(214, 222, 232);
  Color caret = Color::from_rgba8(110, 140, 220);
  Color bracket_match = Color::from_rgba8(54, 64, 86);
  Color reserve = Color::from_rgba8(54, 64, 86);  // carried; no drawing uses it
  Color diagnostic_0 = Color::from_rgba8(220, 110, 110);
  Color diagnostic_1 = Color::from_rgba8(229, 192, 123);
  Color diagnostic_2 = Color::from_rgba8(97, 175, 239);
  Color diagnostic_3 = Color::from_rgba8(140, 152, 170);

  // The colour of a diagnostic's severity (0 to 3; larger values as 3).
  const Color& diagnostic(std::uint8_t severity) const;

  bool operator==(const EditorPalette&) const = default;
};

}  // namespace quorbel_widget_text_editor::view
