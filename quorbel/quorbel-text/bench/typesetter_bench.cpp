// Shaping and laying out 1,000 distinct 80-character lines, cached and uncached, beside
// raw hb_shape of the same runs.

#include <benchmark/benchmark.h>
#include <hb.h>

#include <string>
#include <vector>

#include "quorbel_text/fonts.hpp"
#include "quorbel_text/typesetter.hpp"

namespace {

// Built on the first call and shared by the benchmarks. The fixed seed gives the same text on each
// run, and the leading number keeps the lines distinct.
const std::vector<std::string>& lines() {
  static const std::vector<std::string> out = [] {
    const char* words[] = {"nudo", "cuerda", "tejer", "idea", "suelta", "resonancia", "canvas", "vormo",
                           "piensa", "nota", "eco", "hilo", "trama", "borrador", "semilla", "rumor"};
    std::vector<std::string> v;
    unsigned seed = 12345;
    for (int i = 0; i < 1000; ++i) {
      std::string s = std::to_string(i) + " ";
      while (s.size() < 80) {
        // Unsigned arithmetic wraps by definition here. The word is picked from bit 16 upwards
        // because the low bits of such a generator repeat after short periods.
        seed = seed * 1103515245u + 12345u;
        s += words[(seed >> 16) % 16];
        s += ' ';
      }
      // The last word may overshoot, so the line is cut to exactly 80 bytes; the words are ASCII,
      // so no character is split.
      s.resize(80);
      v.push_back(s);
    }
    return v;
  }();
  return out;
}

quorbel_text::TextRequest request(const std::string& s) {
  quorbel_text::TextRequest r;
  r.text = s;
  r.size = 14;
  return r;
}

void BM_LayoutUncached(benchmark::State& state) {
  quorbel_text::Typesetter ts;
  for (auto _ : state) {
    (void)ts.font_context_mut();  // empties the shape cache
    // The cache is emptied once per iteration, inside the timed loop, and since the lines are
    // distinct none of them can reuse another's entry.
    for (const std::string& s : lines()) benchmark::DoNotOptimize(ts.layout_inner(request(s)));
  }
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_LayoutUncached)->Unit(benchmark::kMillisecond);

void BM_LayoutCached(benchmark::State& state) {
  quorbel_text::Typesetter ts;
  // These passes run before the timed loop, so the first shaping of each line is not measured.
  for (int warm = 0; warm < 3; ++warm)
    for (const std::string& s : lines()) (void)ts.layout_inner(request(s));
  for (auto _ : state) {
    for (const std::string& s : lines()) benchmark::DoNotOptimize(ts.layout_inner(request(s)));
  }
  // The factor must equal the number of lines() for the rate to count lines.
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_LayoutCached)->Unit(benchmark::kMillisecond);

void BM_RawHbShape(benchmark::State& state) {
  const scene::Blob& inter = quorbel_text::fonts::inter();
  // HarfBuzz does not copy read-only data and gets no destroy callback, so the font's bytes must
  // outlive the blob.
  hb_blob_t* blob = hb_blob_create(reinterpret_cast<const char*>(inter.data()), static_cast<unsigned>(inter.size()),
                                   HB_MEMORY_MODE_READONLY, nullptr, nullptr);
  hb_face_t* face = hb_face_create(blob, 0);
  // No scale is set, so shaping works in font units and the size of 14 used by the other
  // benchmarks plays no part.
  hb_font_t* font = hb_font_create(face);
  hb_buffer_t* buf = hb_buffer_create();
  for (auto _ : state) {
    for (const std::string& s : lines()) {
      hb_buffer_clear_contents(buf);
      hb_buffer_add_utf8(buf, s.data(), static_cast<int>(s.size()), 0, -1);
      // Clearing the buffer also drops its script, direction and language, so they have to be
      // guessed again for each line before shaping.
      hb_buffer_guess_segment_properties(buf);
      hb_shape(font, buf, nullptr, 0);
      benchmark::DoNotOptimize(hb_buffer_get_length(buf));
    }
  }
  state.SetItemsProcessed(state.iterations() * 1000);
  hb_buffer_destroy(buf);
  hb_font_destroy(font);
  hb_face_destroy(face);
  hb_blob_destroy(blob);
}
BENCHMARK(BM_RawHbShape)->Unit(benchmark::kMillisecond);

}  // namespace
