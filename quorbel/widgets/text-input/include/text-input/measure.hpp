#pragma once
// Measuring the text of a field: widths in pixels, counts in characters.
//
// Every width is one layout on a single line (no wrap width, line-height factor
// 1.2, weight 400). The free functions without a typesetter argument use one
// typesetter per thread, made on its first measurement: call them on the UI thread.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quorbel_text {
class Typesetter;
}

namespace quorbel_widget_text_input {

// The font and the paddings a field is measured with.
struct Metricas {
  std::optional<std::string> familia;  // none: the typesetter's default family
  float tamano = 13.0f;                // font size
  float alto_linea = 19.0f;            // height of one line
  float pad_izq = 8.0f;
  float pad_der = 6.0f;
  float pad_sup = 5.0f;

  // Floats compare as floats, so metrics holding a NaN never equal anything.
  bool operator==(const Metricas&) const = default;

  // "Liberation Mono" at `tamano`, lines 1.4 times as high (rounded).
  static Metricas mono(float tamano);
  // Size and line height scaled by `zoom`, clamped to [0.5, 3]; the line height rounded.
  [[nodiscard]] Metricas con_zoom(float zoom) const;
};

// The width of `text` with the metrics' size and family.
float medir_crudo(std::string_view text, const Metricas& metricas);
// The width of `text` at size 13 in the default family, laid out by `ts`.
float ancho_con_ts(quorbel_text::Typesetter& ts, std::string_view text);

// The width of the first `n` characters (all of them when the text is shorter).
// A prefix ending in white space counts that space's advance, which a plain
// layout leaves out.
float prefix_width_m(std::string_view text, std::size_t n, const Metricas& metricas);
float prefix_width(std::string_view text, std::size_t n);

// The character boundary nearest to `x` once `pad` is taken off: 0 left of the
// text, the character count right of it, the later boundary on a midpoint.
std::size_t col_from_x_pad_m(std::string_view text, float x, float pad, const Metricas& metricas);

}  // namespace quorbel_widget_text_input
