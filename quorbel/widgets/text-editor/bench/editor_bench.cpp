// Typing 10,000 characters at the end of a 100,000-line text, and moving the
// caret page by page through it, through the editor's key handling; beside
// the same work done on the buffer and the cursor alone (the floor the key
// handling adds to), on the same text in the same run.

#include <benchmark/benchmark.h>

#include <string>

#include "text-editor/state.hpp"

namespace {

using namespace quorbel_widget_text_editor::state;
using quorbel_entrada::KeyEvent;

constexpr std::size_t LINES = 100'000;
constexpr std::size_t TYPED = 10'000;

const std::string& sample_text() {
  static const std::string text = [] {
    std::string t;
    const std::string line = "El nudo quedó suelto — resonó con la cuerda.\n";
    t.reserve(line.size() * LINES);
    for (std::size_t i = 0; i + 1 < LINES; ++i) t += line;
    t += "fin";
    return t;
  }();
  return text;
}

KeyEvent letter(char c) {
  KeyEvent k;
  k.key = quorbel_entrada::Character{std::string(1, c)};
  k.text = std::string(1, c);
  return k;
}

KeyEvent named(quorbel_entrada::NamedKeyCode code) {
  KeyEvent k;
  k.key = quorbel_entrada::Named{code};
  return k;
}

void BM_TypeAtTheEnd_Editor(benchmark::State& state) {
  std::vector<KeyEvent> keys;
  for (std::size_t i = 0; i < TYPED; ++i) keys.push_back(letter(static_cast<char>('a' + i % 26)));
  for (auto _ : state) {
    state.PauseTiming();
    EditorState s;
    s.set_text(sample_text());
    state.ResumeTiming();
    for (const KeyEvent& k : keys) s.apply_key(k);
    benchmark::DoNotOptimize(s.revision);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * TYPED));
}

void BM_TypeAtTheEnd_Buffer(benchmark::State& state) {
  namespace ops = quorbel_widget_text_editor_core::ops;
  for (auto _ : state) {
    state.PauseTiming();
    Buffer b = Buffer::from_str(sample_text());
    Cursor c;
    c.set_caret(b, LINES, 1000);
    state.ResumeTiming();
    for (std::size_t i = 0; i < TYPED; ++i) {
      const char ch = static_cast<char>('a' + i % 26);
      benchmark::DoNotOptimize(ops::replace_selection(b, c, std::string_view(&ch, 1)));
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * TYPED));
}

// Down to the end and back up, one page at a time.
void BM_PageThrough_Editor(benchmark::State& state) {
  EditorState s;
  s.set_text(sample_text());
  s.set_caret_at(0, 5);
  const KeyEvent down = named(quorbel_entrada::NamedKeyCode::PageDown);
  const KeyEvent up = named(quorbel_entrada::NamedKeyCode::PageUp);
  const std::size_t pages = LINES / s.options.page_lines + 1;
  for (auto _ : state) {
    for (std::size_t i = 0; i < pages; ++i) s.apply_key(down);
    for (std::size_t i = 0; i < pages; ++i) s.apply_key(up);
    benchmark::DoNotOptimize(s.cursor);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * pages * 2));
}

void BM_PageThrough_Cursor(benchmark::State& state) {
  const Buffer b = Buffer::from_str(sample_text());
  Cursor c;
  c.set_caret(b, 0, 5);
  const std::size_t page = EditorOptions{}.page_lines;
  const std::size_t pages = LINES / page + 1;
  for (auto _ : state) {
    for (std::size_t i = 0; i < pages; ++i) c.move_page_down(b, page, Extend::No);
    for (std::size_t i = 0; i < pages; ++i) c.move_page_up(b, page, Extend::No);
    benchmark::DoNotOptimize(c);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * pages * 2));
}

// Interleaved, so that both sides of each pair meet the same machine load.
BENCHMARK(BM_TypeAtTheEnd_Editor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TypeAtTheEnd_Buffer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PageThrough_Editor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PageThrough_Cursor)->Unit(benchmark::kMillisecond);

}  // namespace
