/*
 * Turns text into widths and pixel positions back into character columns. A width comes from
 * laying the text out on one line, with the calling thread's typesetter unless the caller passes
 * its own. The column search compares prefix widths, so a hit matches a drawn caret only when both
 * use the same metrics.
 */
#include "text-input/measure.hpp"

#include <algorithm>
#include <cmath>
#include <memory>

#include "measuring.hpp"
#include "quorbel_text/typesetter.hpp"

namespace quorbel_widget_text_input {
namespace {

constexpr float LINE_HEIGHT_FACTOR = 1.2f;
constexpr float WEIGHT = 400.0f;
constexpr float FIELD_FONT_SIZE = 13.0f;

}  // namespace

namespace detail {

// Making a typesetter enumerates the system's fonts: one per thread, kept.
quorbel_text::Typesetter& measure_ts() {
  thread_local std::unique_ptr<quorbel_text::Typesetter> ts;
  if (!ts) ts = std::make_unique<quorbel_text::Typesetter>();
  return *ts;
}

float width_with(quorbel_text::Typesetter& ts, std::string_view text, float size,
                 const std::optional<std::string>& family) {
  if (text.empty()) return 0.0f;
  std::optional<std::string_view> f;
  if (family) f = *family;
  return ts
      .layout(text, size, std::nullopt, quorbel_text::TextAlign::Start, LINE_HEIGHT_FACTOR, false, f, WEIGHT,
              false, false, 0.0f, 0.0f)
      .width();
}

}  // namespace detail

using detail::measure_ts;
using detail::width_with;

Metricas Metricas::mono(float tamano) {
  Metricas m;
  m.familia = "Liberation Mono";
  m.tamano = tamano;
  m.alto_linea = std::round(1.4f * tamano);
  return m;
}

Metricas Metricas::con_zoom(float zoom) const {
  // Zoom is held to 0.5..3, so 5 acts as 3. A line height of 18 at zoom 1.5 becomes 27. Zooming an
  // already zoomed result multiplies the factors.
  const float z = std::clamp(zoom, 0.5f, 3.0f);
  Metricas m = *this;
  m.tamano = tamano * z;
  m.alto_linea = std::round(alto_linea * z);
  return m;
}

float medir_crudo(std::string_view text, const Metricas& metricas) {
  return width_with(measure_ts(), text, metricas.tamano, metricas.familia);
}

float ancho_con_ts(quorbel_text::Typesetter& ts, std::string_view text) {
  return width_with(ts, text, FIELD_FONT_SIZE, std::nullopt);
}

float prefix_width_m(std::string_view text, std::size_t n, const Metricas& metricas) {
  return detail::prefix_width_by(text, n, [&](std::string_view s) { return medir_crudo(s, metricas); });
}

float prefix_width(std::string_view text, std::size_t n) {
  return prefix_width_m(text, n, Metricas{});
}

std::size_t col_from_x_pad_m(std::string_view text, float x, float pad, const Metricas& metricas) {
  const float target = std::max(x - pad, 0.0f);
  const std::size_t n = unicode::count_chars(text);
  // The negated test also sends a NaN position to column 0.
  if (!(target > 0.0f) || n == 0) return 0;
  auto width = [&](std::size_t k) { return prefix_width_m(text, k, metricas); };
  // The smallest k in 1..n whose prefix is wider than the target.
  std::size_t lo = 1, hi = n + 1;
  // The search relies on prefix widths not shrinking as k grows. If no prefix is wider than the
  // target, lo ends at n + 1.
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo) / 2;
    if (width(mid) > target) {
      hi = mid;
    } else {
      lo = mid + 1;
    }
  }
  if (lo > n) return n;
  const std::size_t k = lo;
  // The nearer edge of the character wins: with prefix widths 8 and 16, a target of 11 gives k - 1
  // and 13 gives k.
  return (width(k - 1) + width(k)) * 0.5f > target ? k - 1 : k;
}

}  // namespace quorbel_widget_text_input
