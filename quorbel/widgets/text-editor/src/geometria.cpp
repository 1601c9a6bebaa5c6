/*
 * Converts between document positions, rows on screen and vertical distances when long lines wrap
 * and ranges of lines are folded away. `MapaAjuste` lists the rows that wrapping makes;
 * `Disposicion` joins it with the folds and keeps running sums, so both directions are binary
 * searches. `Desplazamiento` holds a scroll position as a row plus a remainder, and `Viewport`
 * builds scrolling, the visible range and hit testing on the two. The line count of a
 * `Disposicion` must be set before wrapping or folds are given to it, because both are checked
 * against it.
 */
#include "text-editor/geometria.hpp"

#include <algorithm>

#include "saturate.hpp"
#include "text-editor/state.hpp"
#include "unicode/unicode.hpp"

namespace quorbel_widget_text_editor::geometria {
namespace {

// Added before a quotient becomes a row index. The top of row 3, divided by the row height, may
// come out a hair under 3 and would otherwise land on row 2.
constexpr float ROW_EPSILON = 0.0001f;

// Returns a view into the caller's text, so it is valid only as long as that text.
std::string_view without_cr_lf(std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  return line;
}

}  // namespace

// ---- measuring ---------------------------------------------------------------

float Monoespaciada::ancho(std::string_view text) const {
  return static_cast<float>(unicode::count_chars(text)) * advance_;
}

// The text is ignored: with a fixed advance the column alone gives the position.
float Monoespaciada::x_de_columna(std::string_view, std::size_t column) const {
  return static_cast<float>(column) * advance_;
}

// Rounds to the nearest column boundary. With an advance of 8, x = 11 gives column 1 and x = 12
// gives 2. The text is not consulted, so the column may lie past its end.
std::size_t Monoespaciada::columna_en_x(std::string_view, float x) const {
  if (x <= 0.0f) return 0;
  return detail::to_index(x / advance_ + 0.5f);
}

// ---- breaking lines ----------------------------------------------------------

std::vector<std::size_t> cortes_de_linea(std::string_view line, std::size_t width) {
  // Returns the first column of each row after the first, so a line that fits gives an empty list.
  // "hello big world" at width 8 gives 6 and 10: "hello ", "big ", "world". Without spaces, ten
  // letters at width 4 give 4 and 8.
  const std::u32string chars = unicode::decode_utf8(without_cr_lf(line));
  const std::size_t e = chars.size();
  std::vector<std::size_t> out;
  if (width == 0 || width >= e) return out;
  std::size_t start = 0;
  while (true) {
    // More than `width` characters remain at each pass, so `limit` stays below `e` and the reads
    // of `chars` below are in range.
    const std::size_t limit = start + width;
    std::optional<std::size_t> next;
    if (width >= 2) {
      for (std::size_t k = limit - 1; k > start; --k) {
        if (unicode::is_white_space(chars[k])) {
          next = k + 1;  // the space stays on the row it ends
          break;
        }
      }
    }
    // No space after the row's first character: cut just after a leading space, or else in the
    // middle of the word. Either way the cut is past `start`, so the loop always advances.
    if (!next) next = unicode::is_white_space(chars[start]) ? start + 1 : limit;
    out.push_back(*next);
    if (e - *next <= width) break;
    start = *next;
  }
  return out;
}

// Walks from the start, since characters differ in byte length: in "né", column 2 is byte 3. A
// column past the end gives the end of the text.
std::size_t byte_de_columna(std::string_view text, std::size_t column) {
  std::size_t pos = 0;
  for (std::size_t c = 0; c < column && pos < text.size(); ++c) unicode::decode_next(text, pos);
  return pos;
}

std::optional<std::size_t> ancho_ajuste_cols(float width, const MetricasEditor& metricas) {
  // The comparisons are negated so that NaN is refused as well. No value means no wrapping.
  if (!(width - WRAP_MARGIN > 0.0f) || !(metricas.char_advance > 0.01f)) return std::nullopt;
  // At least 8 columns, however narrow the area. At an advance of 8, 200 of usable width gives 25
  // columns, while 40 would give 5 and is raised to 8.
  return std::max<std::size_t>(8, detail::to_index((width - WRAP_MARGIN) / metricas.char_advance));
}

// Flattens all rows into `cortes`, the first column of each, with `inicio_de_linea` giving the
// index of each line's first row. Three lines, the middle one cut at 6 and 10, give `cortes` 0, 0,
// 6, 10, 0 and `inicio_de_linea` 0, 1, 4, 5.
std::optional<MapaAjuste> MapaAjuste::construir(std::size_t width, std::size_t line_count,
                                                const std::vector<std::size_t>& line_lens,
                                                const Buffer& buf) {
  if (width == 0 || line_count == 0) return std::nullopt;
  MapaAjuste map;
  map.inicio_de_linea.reserve(line_count + 1);
  map.cortes.reserve(line_count);
  bool wrapped = false;
  for (std::size_t i = 0; i < line_count; ++i) {
    map.inicio_de_linea.push_back(static_cast<std::uint32_t>(map.cortes.size()));
    map.cortes.push_back(0);
    // The known lengths spare short lines from being read and decoded. A line without a known
    // length stays one row.
    if (i < line_lens.size() && line_lens[i] > width) {
      for (std::size_t c : cortes_de_linea(buf.line(i), width))
        map.cortes.push_back(static_cast<std::uint32_t>(c));
      wrapped = true;
    }
  }
  // One entry past the last line, so that `inicio_de_linea[line + 1]` ends the rows of any line,
  // the last included.
  map.inicio_de_linea.push_back(static_cast<std::uint32_t>(map.cortes.size()));
  // With no wrapped line each row is a line, which `Disposicion` handles without a map.
  if (!wrapped) return std::nullopt;
  map.ancho = width;
  map.lineas = line_count;
  return map;
}

// The result is a view into `line`, which must outlive it. A row without `fin` runs to the end of
// the line, and a row starting past the end gives empty text.
std::string_view texto_de_fila(std::string_view line, const Fila& fila) {
  const std::string_view t = without_cr_lf(line);
  if (fila.inicio == 0 && !fila.fin) return t;
  const std::size_t from = byte_de_columna(t, fila.inicio);
  const std::size_t to = fila.fin ? byte_de_columna(t, *fila.fin) : t.size();
  if (to <= from) return {};
  return t.substr(from, to - from);
}

// ---- the row layout ----------------------------------------------------------

Disposicion& Disposicion::con_ajuste(std::shared_ptr<const MapaAjuste> map) {
  // A map built for another number of lines is dropped, because its indexes would not match this
  // layout.
  ajuste = map && map->lineas == lineas ? std::move(map) : nullptr;
  // The rows a fold hides depend on the wrapping, so the sums are rebuilt.
  reindexar();
  return *this;
}

Disposicion& Disposicion::con_pliegues(std::vector<LineRange> ranges) {
  std::vector<LineRange> kept;
  for (LineRange r : ranges) {
    if (r.last < r.first || r.first < 1 || lineas == 0 || r.first > lineas - 1) continue;
    kept.push_back({r.first, std::min(r.last, lineas - 1)});
  }
  std::stable_sort(kept.begin(), kept.end(), [](LineRange a, LineRange b) { return a.first < b.first; });
  ocultos.clear();
  for (LineRange r : kept) {
    if (!ocultos.empty() && r.first <= ocultos.back().last + 1) {
      ocultos.back().last = std::max(ocultos.back().last, r.last);
    } else {
      ocultos.push_back(r);
    }
  }
  reindexar();
  return *this;
}

// For each fold: the rows hidden before it, its first row counted without folds, the rows it
// hides, and the visible row taken by whatever follows it. Ten unwrapped lines with folds 2-3 and
// 6-7 give 0 and 2, 2 and 6, 2 and 2, 2 and 4. Must run after any change to `ajuste`, `ocultos` or
// `lineas`.
void Disposicion::reindexar() {
  const std::size_t n = ocultos.size();
  ocultas_antes.assign(n, 0);
  fila_oculta.assign(n, 0);
  filas_ocultas.assign(n, 0);
  fila_visible.assign(n, 0);
  std::size_t sum = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const LineRange r = ocultos[i];
    std::size_t v, w;
    if (ajuste) {
      v = ajuste->inicio_de_linea[std::min(r.first, ajuste->lineas)];
      w = ajuste->inicio_de_linea[std::min(r.last + 1, ajuste->lineas)];
    } else {
      v = std::min(r.first, lineas);
      w = std::min(r.last + 1, lineas);
    }
    ocultas_antes[i] = sum;
    fila_oculta[i] = v;
    filas_ocultas[i] = w > v ? w - v : 0;
    fila_visible[i] = v - std::min(v, sum);
    sum += filas_ocultas[i];
  }
}

// Rows as if nothing were folded.
std::size_t Disposicion::filas_brutas() const {
  return ajuste ? ajuste->cortes.size() : lineas;
}

std::size_t Disposicion::filas() const {
  // The last fold's running sum plus its own rows is the total hidden.
  const std::size_t hidden = ocultos.empty() ? 0 : ocultas_antes.back() + filas_ocultas.back();
  const std::size_t rows = filas_brutas();
  // Never 0, even for an empty document, so `ultima_fila` can subtract 1.
  return std::max<std::size_t>(rows > hidden ? rows - hidden : 0, 1);
}

std::size_t Disposicion::ultima_fila() const {
  return filas() - 1;
}

std::optional<LineRange> Disposicion::pliegue_que_oculta(std::size_t line) const {
  // The last range starting at or before the line.
  auto it = std::upper_bound(ocultos.begin(), ocultos.end(), line,
                             [](std::size_t l, const LineRange& r) { return l < r.first; });
  if (it == ocultos.begin()) return std::nullopt;
  --it;
  // The ranges are sorted and disjoint, so if the nearest one starting at or before the line has
  // already ended, no other can hold it.
  if (line > it->last) return std::nullopt;
  return *it;
}

std::size_t Disposicion::fila_de_pos(std::size_t line, std::size_t col) const {
  line = lineas > 0 ? std::min(line, lineas - 1) : 0;
  // A hidden position is shown at the start of the line just above the fold.
  if (const auto fold = pliegue_que_oculta(line)) {
    line = fold->first - 1;
    col = 0;
  }
  std::size_t row = line;
  if (ajuste) {
    const std::size_t l = std::min(line, ajuste->lineas - 1);
    const auto a = ajuste->cortes.begin() + ajuste->inicio_de_linea[l];
    const auto b = ajuste->cortes.begin() + ajuste->inicio_de_linea[l + 1];
    // A column equal to a row's first column belongs to that row.
    const auto after = std::upper_bound(a + 1, b, col, [](std::size_t c, std::uint32_t s) { return c < s; });
    // The search skips the line's first row, whose column 0 always qualifies, and steps back one
    // from the first later start. For row starts 0, 6, 10, column 6 gives the second row and
    // column 5 the first.
    row = static_cast<std::size_t>(after - ajuste->cortes.begin()) - 1;
  }
  // Take away the rows hidden before it.
  const auto it = std::upper_bound(fila_oculta.begin(), fila_oculta.end(), row);
  if (it != fila_oculta.begin()) {
    const std::size_t i = static_cast<std::size_t>(it - fila_oculta.begin()) - 1;
    const std::size_t hidden = ocultas_antes[i] + std::min(row - fila_oculta[i], filas_ocultas[i]);
    row -= std::min(row, hidden);
  }
  return std::min(row, ultima_fila());
}

// The inverse of `fila_de_pos` for visible rows: adds back what the folds up to this row hide.
// With folds 2-3 and 6-7, row 4 becomes 4 + 2 + 2 = 8.
Fila Disposicion::linea_de_fila(std::size_t row) const {
  std::size_t r = std::min(row, ultima_fila());
  if (!ocultos.empty()) {
    const auto it = std::upper_bound(fila_visible.begin(), fila_visible.end(), r);
    if (it != fila_visible.begin()) {
      const std::size_t i = static_cast<std::size_t>(it - fila_visible.begin()) - 1;
      r += filas_ocultas[i] + ocultas_antes[i];
    }
    const std::size_t rows = filas_brutas();
    r = std::min(r, rows > 0 ? rows - 1 : 0);
  }
  return linea_de_fg(lineas, ajuste.get(), r);
}

// Here `row` counts wrapped rows but knows nothing of folds; `linea_de_fila` has already added
// those back.
Fila Disposicion::linea_de_fg(std::size_t lineas, const MapaAjuste* map, std::size_t row) {
  if (!map || map->cortes.empty()) return {lineas > 0 ? std::min(row, lineas - 1) : 0, 0, std::nullopt};
  const std::size_t r = std::min(row, map->cortes.size() - 1);
  const auto first_rows = map->inicio_de_linea.begin();
  // The closing entry is left out of the search, so the result is always a real line.
  const auto it = std::upper_bound(first_rows, first_rows + static_cast<std::ptrdiff_t>(map->lineas), r);
  const std::size_t line = static_cast<std::size_t>(it - first_rows) - 1;
  Fila f{line, map->cortes[r], std::nullopt};
  // `fin` is set only when the next row belongs to the same line; the last row of a line stays
  // open-ended.
  if (r + 1 < map->inicio_de_linea[line + 1]) f.fin = map->cortes[r + 1];
  return f;
}

float Disposicion::y_de(std::size_t row) const {
  // Limited to `filas()`, not to the last row, so one past the end gives the document's bottom
  // edge.
  return alto_fila * static_cast<float>(std::min(row, filas()));
}

std::size_t Disposicion::fila_en_y(float y) const {
  // Written this way, NaN also gives row 0.
  if (!(y > 0.0f)) return 0;
  return std::min(detail::to_index(y / alto_fila + ROW_EPSILON), ultima_fila());
}

// ---- scrolling ---------------------------------------------------------------

float Desplazamiento::y_documento(const Disposicion& layout) const {
  return layout.y_de(fila) + offset_y;
}

// Going through the distance carries an oversized remainder into rows: at height 20, row 3 with
// offset 45 is 105, which becomes row 5 with offset 5.
Desplazamiento Desplazamiento::normalizar(const Disposicion& layout) const {
  return desde_y(y_documento(layout), x, layout);
}

Desplazamiento Desplazamiento::desde_y(float y, float x, const Disposicion& layout) {
  y = y > 0.0f ? y : 0.0f;  // NaN too
  Desplazamiento d;
  d.fila = layout.fila_en_y(y);
  // `ROW_EPSILON` may pick a row whose top is just below `y`, which would make the remainder
  // slightly negative.
  d.offset_y = std::max(y - layout.y_de(d.fila), 0.0f);
  d.x = x;
  return d;
}

Viewport Viewport::por_lineas(std::size_t lines, const MetricasEditor& metricas) {
  Viewport v;
  v.alto = std::max(static_cast<float>(std::max<std::size_t>(lines, 1)) * metricas.line_height, 0.0f);
  v.metricas = metricas;
  return v;
}

float Viewport::view_height(const Disposicion& layout) const {
  // Without a height the view counts as 200 rows, the same number `filas_completas` returns.
  return alto > 0.0f ? alto : 200.0f * layout.alto_fila;
}

// The furthest scroll, with the last row at the view's bottom: 100 rows of 20 in a view of 600
// give 1400. Zero when everything fits.
float Viewport::max_y(const Disposicion& layout) const {
  return std::max(layout.alto_fila * static_cast<float>(layout.filas()) - view_height(layout), 0.0f);
}

Desplazamiento Viewport::desplazar_y(const Disposicion& layout, float dy) const {
  const float y = std::clamp(desplazamiento.y_documento(layout) + dy, 0.0f, max_y(layout));
  return Desplazamiento::desde_y(y, desplazamiento.x, layout);
}

std::size_t Viewport::filas_completas(const Disposicion& layout) const {
  if (!(alto > 0.0f)) return 200;
  return std::max<std::size_t>(detail::to_index(alto / layout.alto_fila), 1);
}

std::size_t Viewport::filas_a_materializar(const Disposicion& layout) const {
  // Two more than fit whole, for the rows cut off at the top and bottom edges.
  return detail::add_saturating(filas_completas(layout), 2);
}

// Returns the first row, the row after the last, and where the first row's top lies relative to
// the view: zero or negative, as it may be partly scrolled out.
std::tuple<std::size_t, std::size_t, float> Viewport::rango_visible(const Disposicion& layout) const {
  const Desplazamiento d = desplazamiento.normalizar(layout);
  const std::size_t first = std::min(d.fila, layout.ultima_fila());
  const std::size_t end =
      std::min(layout.filas(), detail::add_saturating(first, filas_a_materializar(layout)));
  return {first, end, -d.offset_y};
}

Desplazamiento Viewport::asegurar_fila_visible(const Disposicion& layout, std::size_t row) const {
  const float h = view_height(layout);
  const float m = static_cast<float>(margen) * layout.alto_fila;
  const float top = desplazamiento.y_documento(layout);
  const float t = layout.y_de(row);
  // The scroll at which the row and its margin just touch the bottom. With height 20, a view of
  // 100 and a margin of 1, row 6 needs 20 + 120 + 20 - 100 = 60.
  const float need = m + t + layout.alto_fila - h;
  float y = top;
  // The top edge is tested first, so it wins when the view is too small for both margins. A row
  // already inside them leaves the scroll as it was.
  if (t - m < top) {
    y = t - m;
  } else if (need > top) {
    y = need;
  }
  // The first and last rows have no room for a full margin, hence the clamp.
  return Desplazamiento::desde_y(std::clamp(y, 0.0f, max_y(layout)), desplazamiento.x, layout);
}

Pos Viewport::pos_en(const Disposicion& layout, const state::EditorState& state, const MedidorTexto& medidor,
                     float x, float y) const {
  // From view to document: take off the top padding, then add the scroll.
  const std::size_t row = layout.fila_en_y(y - TEXT_TOP + desplazamiento.y_documento(layout));
  const Fila f = layout.linea_de_fila(row);
  const std::string line = state.buffer.line(f.linea);
  const std::string_view t = texto_de_fila(line, f);
  const float tx = desplazamiento.x + x - TEXT_LEFT;
  const std::size_t k = medidor.columna_en_x(t, tx > 0.0f ? tx : 0.0f);
  // `k` counts from the row's start, so the row's first column is added to get the column in the
  // line. Past the right end of a wrapped row, the column is held at `fin`.
  std::size_t col = detail::add_saturating(f.inicio, k);
  if (f.fin && *f.fin < col) col = *f.fin;
  return {f.linea, col};
}

}  // namespace quorbel_widget_text_editor::geometria
