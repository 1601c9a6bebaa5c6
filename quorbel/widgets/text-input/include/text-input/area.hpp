#pragma once
// The text area's soft wrap: a text's lines (split at LF only) broken into
// visual rows by measured width. The area's own operations are methods of
// `TextInputState` (state.hpp), over a state made with `TextInputState::multiline`.

#include <cstddef>
#include <string_view>
#include <vector>

#include "text-input/measure.hpp"

namespace quorbel_text {
class Typesetter;
}

namespace quorbel_widget_text_input::area {

// The characters [start, end) of line `line` shown on one row.
struct VisualRow {
  std::size_t line = 0;
  std::size_t start = 0;
  std::size_t end = 0;
  bool operator==(const VisualRow&) const = default;
};

// The rows of `text` in text order; every line gives at least one row. A width
// not above 1 wraps nothing. A row breaks after the last space that fits, else
// inside a word, and always takes at least one character.
std::vector<VisualRow> visual_layout(std::string_view text, float width, const Metricas& metricas);
// The row holding the caret: a caret on a wrap boundary belongs to the row
// starting there, one at the end of a line to its last row; 0 when none matches.
std::size_t caret_vrow(const std::vector<VisualRow>& rows, std::size_t line, std::size_t col);
// The width of the characters [from, to) of a line; 0 when from >= to.
float seg_width(std::string_view line, std::size_t from, std::size_t to, const Metricas& metricas);
// The n-th line of `text` split at LF, or empty when there is none.
std::string_view nth_line(std::string_view text, std::size_t n);
// Widths laid out by a given typesetter with the metrics' size and family.
float medir_con(quorbel_text::Typesetter& ts, std::string_view text, const Metricas& metricas);
// The width of the first n characters, by the rule of `prefix_width_m`.
float measure_prefix(quorbel_text::Typesetter& ts, std::string_view text, std::size_t n,
                     const Metricas& metricas);

}  // namespace quorbel_widget_text_input::area
