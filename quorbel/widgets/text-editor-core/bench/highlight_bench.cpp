// Throughput of the line tokenizers on 1 MB texts, beside the floor every one
// of them pays: splitting the same text into lines and decoding each line into
// characters. Run with --benchmark_enable_random_interleaving=true so the
// floor and the engines alternate on a noisy machine.

#include <benchmark/benchmark.h>

#include <functional>
#include <string>
#include <vector>

#include "text-editor-core/highlight.hpp"
#include "text-editor-core/sintaxis.hpp"
#include "unicode/unicode.hpp"

namespace {

namespace hl = quorbel_widget_text_editor_core::highlight;
namespace sx = quorbel_widget_text_editor_core::sintaxis;

// Each engine gets a sample text built once by repeating a short snippet, and two benchmarks run
// over that same text: a floor that only splits and decodes, and the engine itself. The table in
// register_all ties a name, a text builder and an engine together, and the paired names
// (floor/css, engine/css) let the two timings be compared. Registration runs during static
// initialization and builds all the texts there, so the timed loops never pay for it. Both loops
// report bytes per second from the real text size.
constexpr std::size_t SIZE = 1 << 20;

// Appends whole copies until SIZE is reached, so no token or UTF-8 sequence is cut at the end. A
// 300-byte piece gives 3496 copies, 1048800 bytes. The piece must not be empty, or the loop would
// never end.
std::string repeat_to_size(std::string_view piece) {
  std::string out;
  // The overshoot is always less than one piece, so this capacity is enough for every append.
  out.reserve(SIZE + piece.size());
  while (out.size() < SIZE) out += piece;
  return out;
}

// The static is built on the first call and lives until the program ends, which the registered
// benchmarks rely on because they keep a reference to it.
const std::string& js_text() {
  static const std::string text = repeat_to_size(
      "import { Map } from './map.js';\n"
      "/* A small cache, kept per view. */\n"
      "export class Cache extends Base {\n"
      "  constructor(limit = 64) { super(); this.limit = limit; this.items = new Map(); }\n"
      "  get(key) { const hit = this.items.get(key); return hit ?? null; } // miss gives null\n"
      "  @logged put(key, value) { if (this.items.size >= this.limit) this.evict(); this.items.set(key, "
      "`v${value}`); }\n"
      "}\n");
  return text;
}

const std::string& c_text() {
  // The block comment runs over a line break, so the tokenizer must carry its state from one line
  // to the next.
  static const std::string text = repeat_to_size(
      "#include <stdint.h>\n"
      "/* Sums the bytes of a buffer.\n   Wraps at 2^32. */\n"
      "static uint32_t sum(const uint8_t* data, size_t len) {\n"
      "  uint32_t total = 0;  // running sum\n"
      "  for (size_t i = 0; i < len; ++i) total += data[i] * 0x01u + 0.5f;\n"
      "  return total == 0 ? NULL : total;\n"
      "}\n");
  return text;
}

const std::string& json_text() {
  // The accented letters take two bytes each, so byte offsets and character columns differ on that
  // line.
  static const std::string text = repeat_to_size(
      "{\"id\": 1234, \"name\": \"Ünïcode note\", \"tags\": [\"a\", \"b\"], \"mass\": 1.5e0,\n"
      " \"woven\": false, \"cord\": null, \"body\": \"line with \\\"quotes\\\" and more text\"},\n");
  return text;
}

const std::string& yaml_text() {
  static const std::string text = repeat_to_size(
      "# service definition\n"
      "service:\n"
      "  name: vormo-sync\n"
      "  enabled: yes\n"
      "  ports: [7700, 7701]\n"
      "  - host: &main 127.0.0.1\n"
      "    retry: 3 # times\n"
      "    copy: *main\n"
      "    note: \"quoted: value\"\n");
  return text;
}

const std::string& markdown_text() {
  // The fence closes inside the piece, so every copy starts outside a code block.
  static const std::string text = repeat_to_size(
      "# Notes on cords\n"
      "\n"
      "A cord ties **several** notes into one _theme_; see [the guide](http://example.org/guide).\n"
      "- first item with `code`\n"
      "1. numbered | with | pipes\n"
      "> a quotation that runs a little longer than the others\n"
      "```\n"
      "fenced code stays one span\n"
      "```\n");
  return text;
}

const std::string& markup_text() {
  static const std::string text = repeat_to_size(
      "<!-- header -->\n"
      "<div class=\"note\" data-id='42'>\n"
      "  <p>Tom &amp; Jerry wrote <em>this</em> &mdash; twice.</p>\n"
      "  <img src=\"a.png\" alt=\"\"/>\n"
      "</div>\n");
  return text;
}

const std::string& css_text() {
  static const std::string text = repeat_to_size(
      "/* layout */\n"
      "@media (min-width: 640px) {\n"
      "  .note > h1, #main .title {\n"
      "    color: #3a7bd5; margin: 12px 0 4px; font-family: \"Inter\", sans-serif;\n"
      "  }\n"
      "}\n");
  return text;
}

// The floor: the lines of the text, each decoded into characters.
void decode_lines(benchmark::State& state, const std::string& text) {
  std::u32string chars;
  for (auto _ : state) {
    std::size_t total = 0;
    for (std::string_view line : hl::iterate_lines(text)) {
      // Clearing inside the loop reuses one string for all lines instead of making a new one for
      // each.
      chars.clear();
      for (std::size_t pos = 0; pos < line.size();) chars.push_back(unicode::decode_next(line, pos));
      total += chars.size();
    }
    benchmark::DoNotOptimize(total);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void engine(benchmark::State& state, const std::string& text,
            const std::function<std::vector<hl::LineSpans>(std::string_view)>& run) {
  // The previous result lives until the next is made, as in an editor's
  // cache; freeing it first would hand the heap back to the system at every
  // round and measure page faults instead.
  std::vector<hl::LineSpans> kept;
  for (auto _ : state) {
    std::vector<hl::LineSpans> spans = run(text);
    benchmark::DoNotOptimize(spans.data());
    // The older result moves into spans and is freed at the end of the round, inside the timed
    // loop.
    kept.swap(spans);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void register_all() {
  struct Row {
    const char* name;
    const std::string& (*text)();
    std::function<std::vector<hl::LineSpans>(std::string_view)> run;
  };
  const Row rows[] = {
      {"tokenizar_js", js_text, [](std::string_view t) { return sx::tokenizar(t, sx::JS); }},
      {"tokenizar_c", c_text, [](std::string_view t) { return sx::tokenizar(t, sx::C); }},
      {"json", json_text, sx::json},
      {"yaml", yaml_text, sx::yaml},
      {"markdown", markdown_text, sx::markdown},
      {"marcado", markup_text, sx::marcado},
      {"css", css_text, sx::css},
  };
  for (const Row& row : rows) {
    const std::string& text = row.text();
    benchmark::RegisterBenchmark((std::string("floor/") + row.name).c_str(), [&text](benchmark::State& s) {
      decode_lines(s, text);
    })->Unit(benchmark::kMillisecond);
    // The engine is captured by copy because the rows array is gone once register_all returns,
    // before the benchmark runs.
    benchmark::RegisterBenchmark((std::string("engine/") + row.name).c_str(), [&text, run = row.run](
                                                                                  benchmark::State& s) {
      engine(s, text, run);
    })->Unit(benchmark::kMillisecond);
  }
}

// The comma expression gives the void call a value, so initializing this constant performs the
// registration.
const int registered = (register_all(), 0);

}  // namespace
