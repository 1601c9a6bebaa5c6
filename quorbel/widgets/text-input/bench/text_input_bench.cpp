// The measuring a focused field does on every pointer event and frame, and the
// text area's wrapping of a paragraph.

#include <benchmark/benchmark.h>

#include <string>

#include "text-input/area.hpp"
#include "text-input/state.hpp"

namespace {

using namespace quorbel_widget_text_input;

// Every word carries a trailing space, so wrapping finds places to break; 8 words make 48
// characters.
std::string sentence(std::size_t words) {
  std::string s;
  for (std::size_t i = 0; i < words; ++i) s += i % 3 == 0 ? "nudo " : i % 3 == 1 ? "cuerda " : "tejer ";
  return s;
}

void BM_ColumnUnderPointer(benchmark::State& state) {
  TextInputState s;
  s.set_text(sentence(static_cast<std::size_t>(state.range(0))));
  *s.ancho_caja = 320.0f;
  float x = 20.0f;
  for (auto _ : state) {
    benchmark::DoNotOptimize(s.col_at_x(x));
    // Sweeps x from 20 to 307 in steps of 7 and starts over, so the lookups hit different columns.
    x = x > 300.0f ? 20.0f : x + 7.0f;
  }
}
BENCHMARK(BM_ColumnUnderPointer)->Arg(8)->Arg(64);

void BM_ScrollOfAFrame(benchmark::State& state) {
  TextInputState s;
  s.set_text(sentence(64));
  *s.ancho_caja = 320.0f;
  // Built outside the loop, so that only the scroll is timed; `set_text` left the caret at the
  // end.
  const std::string shown = s.display_text();
  for (auto _ : state) benchmark::DoNotOptimize(s.scroll_x(shown));
}
BENCHMARK(BM_ScrollOfAFrame);

void BM_WrapAParagraph(benchmark::State& state) {
  const std::string text = sentence(static_cast<std::size_t>(state.range(0)));
  const Metricas m;
  // A width above 1 is needed here, since anything less would skip the wrapping.
  for (auto _ : state) benchmark::DoNotOptimize(area::visual_layout(text, 280.0f, m));
}
BENCHMARK(BM_WrapAParagraph)->Arg(40)->Arg(200);

}  // namespace
