// The text area: soft-wrapped rows, pointer mapping through them, and the keys
// that move by rows.
//
// The area's lines split at LF only, while the editor state's lines also break
// at CR, VT, FF, NEL, LS and PS. Area positions therefore go to and from the
// editor as character offsets into the text, so that a caret lands on the right
// character whatever breaks the text holds.

#include "text-input/area.hpp"

#include <algorithm>
#include <string>
#include <variant>

#include "measuring.hpp"
#include "overloaded/overloaded.hpp"
#include "text-input/state.hpp"
#include "unicode/unicode.hpp"

namespace quorbel_widget_text_input {
namespace area {
namespace {

// The pieces are views into `text`, which must outlive them. A text with n LFs gives n + 1 lines:
// "a\n" gives "a" and an empty line, and an empty text gives one empty line.
std::vector<std::string_view> lf_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t from = 0;
  for (;;) {
    const std::size_t lf = text.find('\n', from);
    if (lf == std::string_view::npos) break;
    lines.push_back(text.substr(from, lf - from));
    from = lf + 1;
  }
  lines.push_back(text.substr(from));
  return lines;
}

// A line decoded once: its characters and the byte offset of every boundary.
struct LineChars {
  // `bounds` holds one entry more than `chars`, the last being the line's byte length: "añb" gives
  // 0, 1, 3, 4.
  explicit LineChars(std::string_view line) : text(line) {
    std::size_t pos = 0;
    bounds.push_back(0);
    while (pos < line.size()) {
      chars.push_back(unicode::decode_next(line, pos));
      bounds.push_back(pos);
    }
  }
  std::size_t size() const { return chars.size(); }
  // Needs from <= to <= size(); turns character indices into bytes by lookup, without decoding
  // again.
  std::string_view range(std::size_t from, std::size_t to) const {
    return text.substr(bounds[from], bounds[to] - bounds[from]);
  }

  // Only a view: the line's bytes must stay alive as long as this object.
  std::string_view text;
  std::u32string chars;
  std::vector<std::size_t> bounds;
};

// The end of the row starting at `start` of a line too wide for `width`.
std::size_t row_end(const LineChars& line, std::size_t start, float width, const Metricas& m) {
  const std::size_t n = line.size();
  // Each probe lays out the whole candidate from the row's start.
  auto fits = [&](std::size_t end) { return medir_crudo(line.range(start, end), m) <= width; };
  // Doubling probes find a bracket, a binary search the last end that fits in it.
  std::size_t good = start, bad = n + 1;
  // `good` is the largest end known to fit and `bad` the smallest known not to, n + 1 standing for
  // none. If 23 of 100 characters fit from 0, the probes 1 to 16 fit and 32 fails; the binary
  // search then tries 24, 20, 22 and 23, and ends with `good` at 23.
  for (std::size_t step = 1;; step *= 2) {
    const std::size_t probe = std::min(start + step, n);
    if (!fits(probe)) {
      bad = probe;
      break;
    }
    good = probe;
    // The whole rest fits: `good` is n and `bad` still n + 1, so the binary search has nothing to
    // do.
    if (probe >= n) break;
  }
  while (bad - good > 1) {
    const std::size_t mid = good + (bad - good) / 2;
    if (fits(mid)) {
      good = mid;
    } else {
      bad = mid;
    }
  }
  // A row takes one character even when that alone is too wide; otherwise the caller's loop would
  // never advance.
  const std::size_t fit = std::max(good, start + 1);
  if (fit >= n) return n;
  // Looks from the last fitting character back to the row's first; testing before the decrement
  // keeps the unsigned index from wrapping. In "ab cd ef" with 4 characters fitting, the space at
  // 2 ends the row at 3, and the next row starts with "cd".
  for (std::size_t s = fit; s-- > start;) {
    if (line.chars[s] == U' ') return s + 1;  // the space ends this row
  }
  // No space in reach, so the word itself is split.
  return fit;
}

}  // namespace

// The rows of one line join without gap or overlap, each starting where the previous one ended, so
// every column of a line can be found in them.
std::vector<VisualRow> visual_layout(std::string_view text, float width, const Metricas& metricas) {
  std::vector<VisualRow> rows;
  const std::vector<std::string_view> lines = lf_lines(text);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const LineChars line(lines[i]);
    const std::size_t n = line.size();
    // The negated comparison also sends a NaN width here. An empty line must still give a row, or
    // the caret would have none to stand on.
    if (!(width > 1.0f) || n == 0 || medir_crudo(lines[i], metricas) <= width) {
      rows.push_back({i, 0, n});
      continue;
    }
    // Ends because `row_end` returns more than `start` each time.
    for (std::size_t start = 0; start < n;) {
      const std::size_t end = row_end(line, start, width, metricas);
      rows.push_back({i, start, end});
      start = end;
    }
  }
  // Callers index the rows and take the last one without checking for an empty list.
  if (rows.empty()) rows.push_back({0, 0, 0});
  return rows;
}

std::size_t caret_vrow(const std::vector<VisualRow>& rows, std::size_t line, std::size_t col) {
  std::size_t candidate = 0;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const VisualRow& r = rows[i];
    if (r.line != line) continue;
    // Half-open, so a boundary column matches the row it starts: with rows 0 to 40 and 40 to 80,
    // column 40 first makes row 0 the candidate and then returns row 1. Column 80 at the end of
    // the line matches no row this way and falls back to the candidate, as does column 0 of an
    // empty line.
    if (r.start <= col && col < r.end) return i;
    if (col == r.end) candidate = i;
  }
  return candidate;
}

float seg_width(std::string_view line, std::size_t from, std::size_t to, const Metricas& metricas) {
  if (from >= to) return 0.0f;
  return medir_crudo(detail::char_range(line, from, to), metricas);
}

// Skips n LFs and takes what follows up to the next one. An empty result may be an empty line or a
// missing one; callers that care must know the line count.
std::string_view nth_line(std::string_view text, std::size_t n) {
  std::size_t from = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t lf = text.find('\n', from);
    if (lf == std::string_view::npos) return {};
    from = lf + 1;
  }
  const std::size_t lf = text.find('\n', from);
  return text.substr(from, lf == std::string_view::npos ? std::string_view::npos : lf - from);
}

float medir_con(quorbel_text::Typesetter& ts, std::string_view text, const Metricas& metricas) {
  return detail::width_with(ts, text, metricas.tamano, metricas.familia);
}

float measure_prefix(quorbel_text::Typesetter& ts, std::string_view text, std::size_t n,
                     const Metricas& metricas) {
  // The callback makes the prefix rule measure with `ts` instead of the per-thread typesetter.
  return detail::prefix_width_by(text, n, [&](std::string_view s) { return medir_con(ts, s, metricas); });
}

}  // namespace area

namespace {

using area::VisualRow;

// The character offset of an area position, its column clamped to the line.
std::size_t offset_of(std::string_view text, AreaPos p) {
  std::size_t offset = 0, from = 0;
  for (std::size_t i = 0; i < p.line; ++i) {
    const std::size_t lf = text.find('\n', from);
    // With fewer lines than asked for, `from` stays on the last line and the column is applied
    // there.
    if (lf == std::string_view::npos) break;
    offset += unicode::count_chars(text.substr(from, lf - from)) + 1;
    from = lf + 1;
  }
  return offset + std::min(p.col, unicode::count_chars(area::nth_line(text.substr(from), 0)));
}

AreaPos area_pos_of(std::string_view text, std::size_t offset) {
  AreaPos p;
  std::size_t pos = 0;
  for (std::size_t k = 0; k < offset && pos < text.size(); ++k) {
    if (unicode::decode_next(text, pos) == U'\n') {
      ++p.line;
      p.col = 0;
    } else {
      ++p.col;
    }
  }
  return p;
}

// The row index of `y`, clamped to the rows; a broken line height counts every y as row 0.
std::size_t row_at(float y, const Metricas& m, std::size_t rows) {
  // A y above the first row counts as its top. With the default metrics, y = 50 gives (50 - 5) /
  // 19 = 2.37, which is row 2.
  const double v = std::max(static_cast<double>(y) - m.pad_sup, 0.0);
  double q = m.alto_linea > 0.0f ? v / m.alto_linea : 0.0;
  // Catches NaN, which passes through the max above and must not reach the integer cast.
  if (!(q >= 0.0)) q = 0.0;
  // Needs at least one row, else the subtraction would wrap around.
  const std::size_t last = rows - 1;
  // Compared as doubles before the cast, so a huge quotient is never converted to an integer it
  // does not fit.
  return q >= static_cast<double>(last) ? last : static_cast<std::size_t>(q);
}

bool is_named(const quorbel_entrada::KeyEvent& key, quorbel_entrada::NamedKeyCode code) {
  const auto* n = std::get_if<quorbel_entrada::Named>(&key.key);
  return n && n->code == code;
}

}  // namespace

float TextInputState::area_width() const {
  const float w = *ancho_caja;
  // Zero makes `visual_layout` wrap nothing, so before the first paint each line is one row. With
  // default metrics a box of 320 leaves 320 - 8 - 6 = 306.
  if (!(w > 1.0f)) return 0.0f;
  const Metricas m = metricas();
  return std::max(w - m.pad_izq - m.pad_der, 0.0f);
}

AreaPos TextInputState::caret_area() const {
  return area_pos_of(text(), editor.cursor.offset(editor.buffer));
}

void TextInputState::move_caret_to(AreaPos p, bool extend) {
  const auto pos = editor.buffer.offset_to_pos(offset_of(text(), p));
  if (extend) {
    editor.extend_selection_to(pos.line, pos.col);
  } else {
    editor.set_caret_at(pos.line, pos.col);
  }
}

AreaPos TextInputState::line_col_at(float x, float y) const {
  const Metricas m = metricas();
  const std::string t = text();
  const std::vector<VisualRow> rows = area::visual_layout(t, area_width(), m);
  // Adding the scroll turns a height in the box into one in the whole text.
  const VisualRow& row = rows[row_at(y + *scroll_y, m, rows.size())];
  const std::string_view chars = detail::char_range(area::nth_line(t, row.line), row.start, row.end);
  // The column counts from the row's start, since only the row's characters are measured;
  // `row.start` is added back below.
  const std::size_t col = col_from_x_pad_m(chars, x, m.pad_izq, m);
  return {row.line, std::min(row.end, row.start + col)};
}

void TextInputState::set_caret_2d(float x, float y) {
  // A caret placed by pointer starts a new horizontal position; a remembered x would pull the next
  // vertical move back to the old one.
  goal_x.reset();
  move_caret_to(line_col_at(x, y), false);
}

void TextInputState::extend_sel_2d(float x, float y) {
  goal_x.reset();
  move_caret_to(line_col_at(x, y), true);
}

void TextInputState::place_caret_2d(float x, float y) {
  place_caret_2d_at(x, y, now());
}

void TextInputState::place_caret_2d_at(float x, float y, Instant now) {
  goal_x.reset();
  const auto pos = editor.buffer.offset_to_pos(offset_of(text(), line_col_at(x, y)));
  // The editor gets the time along with the position, where `set_caret_2d` only moves the caret.
  editor.register_click_at(pos.line, pos.col, now);
}

bool TextInputState::move_vertical_visual(int dir, bool extend) {
  const Metricas m = metricas();
  const std::string t = text();
  const std::vector<VisualRow> rows = area::visual_layout(t, area_width(), m);
  const AreaPos caret = caret_area();
  const std::size_t i = area::caret_vrow(rows, caret.line, caret.col);
  // Measured from the row's start without the left padding, and only on the first of a series of
  // vertical moves; later ones reuse the remembered x.
  const float goal =
      goal_x ? *goal_x : area::seg_width(area::nth_line(t, caret.line), rows[i].start, caret.col, m);
  // Up from the first row goes to the start of the text. Returning here also keeps i - 1 below
  // from wrapping around.
  if (dir < 0 && i == 0) {
    move_caret_to({0, 0}, extend);
    goal_x.reset();
    return true;
  }
  const std::size_t j = dir < 0 ? i - 1 : i + 1;
  // Down from the last row goes to the end of the text.
  if (j >= rows.size()) {
    move_caret_to({rows.back().line, rows.back().end}, extend);
    goal_x.reset();
    return true;
  }
  const VisualRow& target = rows[j];
  const std::string_view chars = detail::char_range(area::nth_line(t, target.line), target.start, target.end);
  // The padding is added because `col_from_x_pad_m` takes it off again.
  const std::size_t col = col_from_x_pad_m(chars, m.pad_izq + goal, m.pad_izq, m);
  move_caret_to({target.line, std::min(target.end, target.start + col)}, extend);
  // Keeps the wished x, not the one reached: from 120 across a row only 40 wide, the next row is
  // entered at 120 again.
  goal_x = goal;
  return true;
}

bool TextInputState::move_horizontal_visual(bool to_end, bool extend) {
  const std::string t = text();
  const std::vector<VisualRow> rows = area::visual_layout(t, area_width(), metricas());
  const AreaPos caret = caret_area();
  const VisualRow& row = rows[area::caret_vrow(rows, caret.line, caret.col)];
  std::size_t col = row.start;
  if (to_end) {
    col = row.end;
    // On a soft-wrapped row ending in its space, End stays before the space: the
    // column after it is drawn at the start of the next row.
    const std::u32string line = unicode::decode_utf8(area::nth_line(t, row.line));
    // On a row 0 to 40 of a 100-character line, with a space at 39, End goes to 39. The line's
    // last row ends at the line's size, so there the caret goes after a trailing space.
    if (row.end > row.start && row.end < line.size() && line[row.end - 1] == U' ') col = row.end - 1;
  }
  move_caret_to({row.line, col}, extend);
  goal_x.reset();
  return true;
}

std::size_t TextInputState::vrow_del_caret() const {
  const AreaPos caret = caret_area();
  return area::caret_vrow(area::visual_layout(text(), area_width(), metricas()), caret.line, caret.col);
}

bool TextInputState::en_primer_renglon_visual() const {
  return vrow_del_caret() == 0;
}

bool TextInputState::en_ultimo_renglon_visual() const {
  // The caret's row counts from 0, so it is the last when one more reaches the row count.
  return vrow_del_caret() + 1 >= std::max<std::size_t>(renglones_visuales(), 1);
}

std::size_t TextInputState::renglones_visuales() const {
  return renglones_visuales_de(text());
}

std::size_t TextInputState::renglones_visuales_de(std::string_view text) const {
  return area::visual_layout(text, area_width(), metricas()).size();
}

float TextInputState::ancho_caracter() const {
  return prefix_width_m("0", 1, metricas());
}

std::pair<std::size_t, std::size_t> TextInputState::avance_en_renglon() const {
  // Dividing by at least 1 avoids a zero width. A width of 306 with "0" 8 wide gives 38.25, cut to
  // 38 below; an unknown box width gives 0, raised to 1.
  const double per = static_cast<double>(area_width()) / std::max(ancho_caracter(), 1.0f);
  // Bounded, so an absurd box width cannot overflow the count.
  const std::size_t per_row = per >= 1.0 ? static_cast<std::size_t>(std::min(per, 1e9)) : 1;
  const std::vector<VisualRow> rows = area::visual_layout(text(), area_width(), metricas());
  // A single row reports its real length, so an empty text advances by 0.
  const std::size_t advance = rows.size() == 1 ? rows[0].end - rows[0].start : per_row;
  return {advance, per_row};
}

// NaN fails the comparison too and records 0. The write goes through the shared cell, so copies of
// this state see it.
void TextInputState::fijar_ancho_caja(float w) {
  *ancho_caja = w > 0.0f ? w : 0.0f;
}

bool TextInputState::handle_area(const TextInputEvent& event, Clipboard& clipboard) {
  return handle_area_at(event, clipboard, now());
}

bool TextInputState::handle_area_at(const TextInputEvent& event, Clipboard& clipboard, Instant now) {
  using quorbel_entrada::NamedKeyCode;
  // Every branch must return bool, since `std::visit` needs one result type.
  return std::visit(overloaded::Overloaded{
                        [&](const input_event::Key& k) {
                          const auto& mods = k.key.modifiers;
                          // Arrows, Home and End with Ctrl or Alt are left to the editor's own key
                          // handling; Shift only decides whether the selection extends.
                          if (!k.key.released && !mods.ctrl && !mods.alt) {
                            if (is_named(k.key, NamedKeyCode::ArrowUp))
                              return move_vertical_visual(-1, mods.shift);
                            if (is_named(k.key, NamedKeyCode::ArrowDown))
                              return move_vertical_visual(1, mods.shift);
                            if (is_named(k.key, NamedKeyCode::Home))
                              return move_horizontal_visual(false, mods.shift);
                            if (is_named(k.key, NamedKeyCode::End))
                              return move_horizontal_visual(true, mods.shift);
                          }
                          goal_x.reset();
                          return apply_key_with_clipboard(k.key, clipboard);
                        },
                        [&](const input_event::Ime& i) {
                          goal_x.reset();
                          return apply_ime(i.event);
                        },
                        [&](const input_event::Click& c) {
                          // Makes the next drag step start afresh from its own starting point.
                          dragging = false;
                          drag_x = c.x;
                          drag_y = c.y;
                          place_caret_2d_at(c.x, c.y, now);
                          return true;
                        },
                        [&](const input_event::Drag& d) {
                          // The first step puts the caret where the drag began, which fixes the
                          // end of the selection that stays put.
                          if (!dragging) {
                            set_caret_2d(d.x, d.y);
                            drag_x = d.x;
                            drag_y = d.y;
                            dragging = true;
                          }
                          // The event repeats the drag's start, not the current point, so the
                          // point is summed from the movements, the first step's included: start
                          // 10, then 3 and 4, gives 17.
                          drag_x += d.dx;
                          drag_y += d.dy;
                          extend_sel_2d(drag_x, drag_y);
                          return true;
                        },
                        // Release and right click: as in a single-line field.
                        [&](const auto&) { return handle_at(event, clipboard, now); },
                    },
                    event);
}

}  // namespace quorbel_widget_text_input
