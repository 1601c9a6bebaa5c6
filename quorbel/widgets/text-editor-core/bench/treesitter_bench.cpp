// One keystroke in a 1 MB Rust file: the edit handed over, the incremental
// re-parse, the walk and the classification, beside a fresh highlight and a
// bare fresh parse of the same text. Run with
// --benchmark_enable_random_interleaving=true on a noisy machine.

#include <benchmark/benchmark.h>
#include <tree_sitter/api.h>

#include <string>
#include <vector>

#include "text-editor-core/highlight.hpp"

extern "C" const TSLanguage* tree_sitter_rust(void);

namespace {

namespace hl = quorbel_widget_text_editor_core::highlight;

const std::string& rust_text() {
  static const std::string text = [] {
    const std::string_view module =
        "/// A cache of parsed notes, kept per view.\n"
        "#[derive(Debug, Clone, Default)]\n"
        "pub struct Cache<'a> {\n"
        "    items: HashMap<u64, Note<'a>>,\n"
        "    limit: usize, // at most this many\n"
        "}\n"
        "\n"
        "impl<'a> Cache<'a> {\n"
        "    pub fn new(limit: usize) -> Self {\n"
        "        Self { items: HashMap::with_capacity(limit), limit }\n"
        "    }\n"
        "\n"
        "    /* Evicts the oldest entry\n"
        "       when the cache is full. */\n"
        "    fn put(&mut self, key: u64, note: Note<'a>) -> Option<Note<'a>> {\n"
        "        if self.items.len() >= self.limit {\n"
        "            let oldest = *self.items.keys().min()?;\n"
        "            self.items.remove(&oldest);\n"
        "        }\n"
        "        let title = format!(\"nota {} — «{}»\", key, note.title);\n"
        "        println!(\"{title}\\n\");\n"
        "        self.items.insert(key, note)\n"
        "    }\n"
        "\n"
        "    fn weight(&self) -> f64 {\n"
        "        self.items.values().map(|n| n.mass * 0.5 + 1e-3).sum::<f64>()\n"
        "    }\n"
        "}\n"
        "\n";
    std::string out;
    while (out.size() < (1u << 20)) out += module;
    return out;
  }();
  return text;
}

// Where the keystroke goes: the start of a line in the middle, as the editor
// records it (row and byte column).
struct Spot {
  std::size_t byte = 0;
  hl::Point point;
};

Spot middle_spot(const std::string& text) {
  Spot spot;
  spot.byte = text.find('\n', text.size() / 2) + 1;
  for (std::size_t i = 0; i < spot.byte; ++i) spot.point.row += text[i] == '\n';
  return spot;
}

void keystroke(benchmark::State& state) {
  std::string text = rust_text();
  const Spot spot = middle_spot(text);
  hl::SyntaxTrees trees;
  std::vector<hl::LineSpans> kept = hl::Highlighter::highlight(trees, hl::Language::Rust, text);
  bool typed = false;
  for (auto _ : state) {
    // Typing a letter, then taking it back, so the text stays the same size.
    hl::InputEdit edit{spot.byte,  spot.byte,  spot.byte + 1,
                       spot.point, spot.point, {spot.point.row, spot.point.column + 1}};
    if (typed) {
      std::swap(edit.old_end_byte, edit.new_end_byte);
      std::swap(edit.old_end_point, edit.new_end_point);
      text.erase(spot.byte, 1);
    } else {
      text.insert(spot.byte, 1, 'x');
    }
    typed = !typed;
    hl::apply_pending_edits(trees, hl::Language::Rust, std::span(&edit, 1));
    std::vector<hl::LineSpans> spans = hl::Highlighter::highlight(trees, hl::Language::Rust, text);
    benchmark::DoNotOptimize(spans.data());
    kept.swap(spans);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void fresh_highlight(benchmark::State& state) {
  const std::string& text = rust_text();
  std::vector<hl::LineSpans> kept;
  for (auto _ : state) {
    hl::SyntaxTrees trees;
    std::vector<hl::LineSpans> spans = hl::Highlighter::highlight(trees, hl::Language::Rust, text);
    benchmark::DoNotOptimize(spans.data());
    kept.swap(spans);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// Tree-sitter alone, from no old tree: the floor of any fresh highlight.
void fresh_parse(benchmark::State& state) {
  const std::string& text = rust_text();
  TSParser* parser = ts_parser_new();
  ts_parser_set_language(parser, tree_sitter_rust());
  for (auto _ : state) {
    TSTree* tree =
        ts_parser_parse_string(parser, nullptr, text.data(), static_cast<std::uint32_t>(text.size()));
    benchmark::DoNotOptimize(tree);
    ts_tree_delete(tree);
  }
  ts_parser_delete(parser);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

BENCHMARK(keystroke)->Unit(benchmark::kMillisecond);
BENCHMARK(fresh_highlight)->Unit(benchmark::kMillisecond);
BENCHMARK(fresh_parse)->Unit(benchmark::kMillisecond);

}  // namespace
