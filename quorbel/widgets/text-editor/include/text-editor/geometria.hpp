#pragma once
// An editor's lines as visual rows, and rows as pixels.
//
// Without soft wrap every line is one row; with it a line longer than the
// wrap width is split into several. Rows are numbered from 0 in text order;
// folded lines hide their rows, and visible rows are numbered without them.
// Pixels are relative to the editor's text area: the text starts 10 pixels
// from its left edge and 7 from its top. Every position read is clamped;
// nothing here fails.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <tuple>
#include <vector>

#include "text-editor-core/buffer.hpp"
#include "text-editor-core/pos.hpp"

namespace quorbel_widget_text_editor::state {
class EditorState;
}

namespace quorbel_widget_text_editor::geometria {

using quorbel_widget_text_editor_core::Pos;
using quorbel_widget_text_editor_core::buffer::Buffer;

inline constexpr float TEXT_LEFT = 10.0f;
inline constexpr float TEXT_TOP = 7.0f;
// Pixels of the width that soft wrap leaves out.
inline constexpr float WRAP_MARGIN = 20.0f;

// Measures the text of one row.
class MedidorTexto {
 public:
  virtual ~MedidorTexto() = default;
  virtual float ancho(std::string_view text) const = 0;
  // x of the left edge of the column.
  virtual float x_de_columna(std::string_view text, std::size_t column) const = 0;
  // The column nearest to x, not limited to the text's length.
  virtual std::size_t columna_en_x(std::string_view text, float x) const = 0;
};

// Every character advances the same.
class Monoespaciada final : public MedidorTexto {
 public:
  explicit Monoespaciada(float advance) : advance_(advance) {}
  float ancho(std::string_view text) const override;
  float x_de_columna(std::string_view text, std::size_t column) const override;
  // Halves round up.
  std::size_t columna_en_x(std::string_view text, float x) const override;

 private:
  float advance_;
};

struct MetricasEditor {
  float font_size = 12.0f;
  float line_height = 16.8f;  // the height of a row
  float char_advance = 7.2f;
  // Carried for the host; nothing here reads them.
  float gutter_width = 42.0f;
  float extra = 0.0f;
};

// Where each line's rows start. Shared read-only by the editor and its layouts.
struct MapaAjuste {
  // Entry i: index in `cortes` of line i's first row; one more entry holds the row count.
  std::vector<std::uint32_t> inicio_de_linea;
  // The first column of every row, all lines in order; each line's first row starts at 0.
  std::vector<std::uint32_t> cortes;
  std::size_t ancho = 0;   // wrap width in columns
  std::size_t lineas = 0;  // the line count it was built for

  // None when no line is longer than `width` (every line one row) or either count is 0.
  static std::optional<MapaAjuste> construir(std::size_t width, std::size_t line_count,
                                             const std::vector<std::size_t>& line_lens, const Buffer& buf);
};

// The first column of every row after the first, for a line (with or without
// its break) and a wrap width >= 1. A row ends after the last white space that
// fits, or is cut inside a word that does not.
std::vector<std::size_t> cortes_de_linea(std::string_view line, std::size_t width);
// Byte offset of the column; the text's length when it is shorter.
std::size_t byte_de_columna(std::string_view text, std::size_t column);
// Wrap width in columns for a text area `width` pixels wide: at least 8, none
// when no room is left or the advance is degenerate.
std::optional<std::size_t> ancho_ajuste_cols(float width, const MetricasEditor& metricas);

// One visual row.
struct Fila {
  std::size_t linea = 0;
  std::size_t inicio = 0;          // column of its first character
  std::optional<std::size_t> fin;  // first column of the next row of the line; none at its end

  bool operator==(const Fila&) const = default;
};

// The part of the line's text (its break dropped) that the row shows; a view into `line`.
std::string_view texto_de_fila(std::string_view line, const Fila& fila);

// Lines first to last, inclusive.
struct LineRange {
  std::size_t first = 0;
  std::size_t last = 0;

  bool operator==(const LineRange&) const = default;
};

// The rows of a text with its folds and wrap map. Every query is a binary search.
struct Disposicion {
  std::vector<LineRange> ocultos;          // hidden by folds: sorted, merged
  std::vector<std::size_t> ocultas_antes;  // rows hidden by the ranges before range i
  std::vector<std::size_t> fila_oculta;    // row (hidden rows counted) of range i's first hidden row
  std::vector<std::size_t> filas_ocultas;  // rows range i hides
  std::vector<std::size_t> fila_visible;   // visible row at which range i is hidden
  std::size_t lineas = 0;
  std::shared_ptr<const MapaAjuste> ajuste;
  float alto_fila = 16.8f;

  // Uses the map unless it was built for another line count.
  Disposicion& con_ajuste(std::shared_ptr<const MapaAjuste> map);
  // Hides the ranges: kept when 1 <= first <= last, capped at the last line, merged.
  Disposicion& con_pliegues(std::vector<LineRange> ranges);
  // Rebuilds the per-range lists from `ocultos` and `ajuste`.
  void reindexar();

  // The visible row of a position; a hidden position maps to its fold's header line.
  std::size_t fila_de_pos(std::size_t line, std::size_t col) const;
  std::size_t fila_de_linea(std::size_t line) const { return fila_de_pos(line, 0); }
  // The row shown at a visible row (capped at the last).
  Fila linea_de_fila(std::size_t row) const;
  // A row counted with the hidden rows, as a Fila.
  static Fila linea_de_fg(std::size_t lineas, const MapaAjuste* map, std::size_t row);
  bool esta_oculta(std::size_t line) const { return pliegue_que_oculta(line).has_value(); }
  std::optional<LineRange> pliegue_que_oculta(std::size_t line) const;

  // Visible rows, at least 1.
  std::size_t filas() const;
  std::size_t ultima_fila() const;
  float alto_total() const { return alto_fila * static_cast<float>(filas()); }
  // Top of a row, in document pixels.
  float y_de(std::size_t row) const;
  std::size_t fila_en_y(float y) const;

 private:
  std::size_t filas_brutas() const;  // rows with the hidden ones
};

// A scroll position.
struct Desplazamiento {
  std::size_t fila = 0;   // first visible row
  float offset_y = 0.0f;  // pixels of it above the top of the view
  float x = 0.0f;         // horizontal scroll in pixels

  bool operator==(const Desplazamiento&) const = default;

  // The same document y with `fila` the row at that y.
  [[nodiscard]] Desplazamiento normalizar(const Disposicion& layout) const;
  float y_documento(const Disposicion& layout) const;
  static Desplazamiento desde_y(float y, float x, const Disposicion& layout);
};

// The window onto the text area. An `alto` of 0 or less stands for 200 rows.
struct Viewport {
  Desplazamiento desplazamiento;
  std::size_t margen = 0;  // rows kept visible around a row brought into view
  float ancho = 0.0f;
  float alto = 0.0f;
  MetricasEditor metricas;

  static Viewport por_lineas(std::size_t lines, const MetricasEditor& metricas);
  float max_y(const Disposicion& layout) const;
  [[nodiscard]] Desplazamiento desplazar_y(const Disposicion& layout, float dy) const;
  // (first row, end row exclusive, y at which the first row is drawn).
  std::tuple<std::size_t, std::size_t, float> rango_visible(const Disposicion& layout) const;
  std::size_t filas_completas(const Disposicion& layout) const;
  // Two more than fit, for the rows partly scrolled in at the edges.
  std::size_t filas_a_materializar(const Disposicion& layout) const;
  [[nodiscard]] Desplazamiento asegurar_fila_visible(const Disposicion& layout, std::size_t row) const;
  // The text position under a point of the text area; the column is not capped at the line's length.
  Pos pos_en(const Disposicion& layout, const state::EditorState& state, const MedidorTexto& medidor, float x,
             float y) const;

 private:
  float view_height(const Disposicion& layout) const;
};

// A pointer drag of the editor state: press position and movement since.
struct PointerDrag {
  float x = 0.0f;
  float y = 0.0f;
  float dx = 0.0f;
  float dy = 0.0f;

  bool operator==(const PointerDrag&) const = default;
};

}  // namespace quorbel_widget_text_editor::geometria
