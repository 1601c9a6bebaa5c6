/*
 * Works out what falls on each screen row: where a position or range lands in the window, which
 * bytes and spans of a line a row holds, and the indentation and colours to draw with. Text
 * positions are a line and a character column; a Fila gives the column where a row starts and,
 * unless it is the line's last row, where it ends. Results are made relative to that start, and
 * row numbers to primera. Ranges are half-open, and hidden lines are rejected before their row is
 * asked for.
 */
#include "text-editor/view.hpp"

#include "saturate.hpp"
#include "text-editor-core/plegado.hpp"
#include "text-editor/state.hpp"

namespace quorbel_widget_text_editor::view {
namespace {

// Bounds the upward search, so a long run of lines without an indentation costs at most 65 lookups
// per call.
constexpr std::size_t INDENT_LOOKBACK = 64;

// The character range [start, end) of one row, made relative to it; none when nothing of it is on the row.
std::optional<std::pair<std::size_t, std::size_t>> clip(std::size_t start, std::size_t end,
                                                        const Fila& fila) {
  // With a row covering columns 40 to 80, a span from 30 to 50 is cut to 40 to 50 and returned as
  // 0 to 10.
  const std::size_t lo = std::max(start, fila.inicio);
  const std::size_t hi = fila.fin ? std::min(end, *fila.fin) : end;
  if (lo >= hi) return std::nullopt;
  return std::pair{lo - fila.inicio, hi - fila.inicio};
}

template <class T>
RowSlice<T> clip_all(const std::vector<T>& spans, const Fila& fila) {
  // A line that fits one row already has row-relative spans, so they are passed on as a non-owning
  // std::span instead of being copied piece by piece.
  if (fila.inicio == 0 && !fila.fin) return RowSlice<T>(std::span<const T>(spans));
  std::vector<T> out;
  for (const T& s : spans) {
    if (const auto r = clip(s.start, s.end, fila)) {
      // The copy keeps the span's other fields; only its bounds change.
      T piece = s;
      piece.start = r->first;
      piece.end = r->second;
      out.push_back(std::move(piece));
    }
  }
  return RowSlice<T>(std::move(out));
}

}  // namespace

// Both ends are inclusive. The empty case comes first because filas - 1 would wrap round at zero.
std::pair<std::size_t, std::size_t> Ventana::rango_lineas() const {
  if (filas == 0) return {0, 0};
  return {linea_de(0), linea_de(filas - 1)};
}

std::optional<std::pair<std::size_t, std::size_t>> Ventana::ubicar(std::size_t line, std::size_t col) const {
  // Needed because fila_de_pos answers a hidden line with its fold header's row, which would place
  // the position on the wrong line.
  if (disposicion.esta_oculta(line)) return std::nullopt;
  const std::size_t p = disposicion.fila_de_pos(line, col);
  // The order matters: the unsigned subtraction is only valid once p is known not to be below
  // primera.
  if (p < primera || p - primera >= filas) return std::nullopt;
  const std::size_t first = disposicion.linea_de_fila(p).inicio;
  return std::pair{p - primera, col > first ? col - first : 0};
}

// Splits a column range into one piece per visible row. With rows starting at 0 and 40, the range
// 30 to 50 gives 30 to 40 on the first and 0 to 10 on the second. The last field marks the line's
// final row.
std::vector<Tramo> Ventana::tramos(std::size_t line, std::size_t desde, std::size_t hasta) const {
  std::vector<Tramo> out;
  if (desde >= hasta || disposicion.esta_oculta(line)) return out;
  const std::size_t first = disposicion.fila_de_pos(line, desde);
  // The end is exclusive, so the last character's row is looked up; the early return for empty
  // ranges keeps hasta - 1 from wrapping.
  const std::size_t last = disposicion.fila_de_pos(line, hasta - 1);
  for (std::size_t i = first; i <= last; ++i) {
    const Fila f = disposicion.linea_de_fila(i);
    if (f.linea != line) break;
    const std::size_t a = std::max(desde, f.inicio);
    const std::size_t b = f.fin && *f.fin < hasta ? *f.fin : hasta;
    if (a < b && i >= primera && i - primera < filas)
      out.push_back({i - primera, a - f.inicio, b - f.inicio, !f.fin});
  }
  return out;
}

std::pair<std::size_t, std::size_t> row_bytes(std::string_view line, const Fila& fila) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  const std::size_t from = geometria::byte_de_columna(line, fila.inicio);
  const std::size_t to = fila.fin ? geometria::byte_de_columna(line, *fila.fin) : line.size();
  // An end that falls before the start gives an empty range, not a reversed one.
  return {from, std::max(from, to)};
}

RowSlice<Span> spans_de_fila(const std::vector<Span>& spans, const Fila& fila) {
  return clip_all(spans, fila);
}

RowSlice<StyledSpan> styled_de_fila(const std::vector<StyledSpan>& spans, const Fila& fila) {
  return clip_all(spans, fila);
}

std::size_t sangria_efectiva(const state::EditorState& state, std::size_t line) {
  namespace plegado = quorbel_widget_text_editor_core::plegado;
  const std::size_t lowest = line > INDENT_LOOKBACK ? line - INDENT_LOOKBACK : 0;
  for (std::size_t l = line + 1; l-- > lowest;) {
    if (const auto width = plegado::sangria(state.buffer.line(l))) return *width;
  }
  return 0;
}

Color with_alpha(Color color, float factor) {
  // A NaN factor fails the comparison and becomes 0, which std::clamp alone would not ensure.
  const float f = std::clamp(factor > 0.0f ? factor : 0.0f, 0.0f, 1.0f);
  auto byte = [](float channel) { return quorbel_widget_text_editor::detail::to_byte(channel * 255.0f + 0.5f); };
  // The factor scales the colour's own alpha, so a half-transparent colour gets fainter and is
  // never made more opaque.
  const std::uint8_t a = quorbel_widget_text_editor::detail::to_byte(f * static_cast<float>(byte(color.a)));
  return Color::from_rgba8(byte(color.r), byte(color.g), byte(color.b), a);
}

const Color& EditorPalette::diagnostic(std::uint8_t severity) const {
  switch (severity) {
    case 0:
      return diagnostic_0;
    case 1:
      return diagnostic_1;
    case 2:
      return diagnostic_2;
    default:
      return diagnostic_3;
  }
}

}  // namespace quorbel_widget_text_editor::view
