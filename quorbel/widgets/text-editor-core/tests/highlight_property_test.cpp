// Every engine, on random texts mixing every line break: one span list per
// buffer line, each a complete cover of its line.

#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "span_pieces.hpp"
#include "text-editor-core/buffer.hpp"
#include "text-editor-core/sintaxis.hpp"

namespace {

using namespace quorbel_widget_text_editor_core::highlight;
namespace sx = quorbel_widget_text_editor_core::sintaxis;
using quorbel_widget_text_editor_core::buffer::Buffer;
using Engine = std::function<std::vector<LineSpans>(std::string_view)>;

// Pieces that open and close what the engines track, and every break kind.
const std::vector<std::string> PIECES = {
    "a",  "Foo",  " ",  "\t",  "1.5",  ".5",     "..",     "\"",     "'",  "`",   "\"\"\"", "'''",
    "\\", "/*",   "*/", "//",  "#",    "--",     "--[[",   "]]",     "{-", "-}",  "#[",     "]#",
    "(*", "*)",   "<#", "#>",  "<!--", "-->",    "<",      ">",      "/",  "=",   ":",      ": ",
    "- ", "&",    ";",  "&a;", "[",    "]",      "(",      ")",      "{",  "}",   "@x",     "$y",
    "*",  "_",    "**", "```", "~~~",  "|",      "+",      "@@",     "é",  "İ",   "\u0663", "\n",
    "\n", "\r\n", "\r", "\v",  "\f",   "\u0085", "\u2028", "\u2029", ";;", "\xff"};

// Gives 0 to 39 pieces. Neighbours can form tokens that are not in the list, such as "/" and "*"
// opening a comment, and "\xff" makes the text invalid UTF-8, which the engines have to survive
// too.
std::string random_text(std::mt19937& rng) {
  std::string t;
  for (unsigned n = rng() % 40; n > 0; --n) t += PIECES[rng() % PIECES.size()];
  return t;
}

// Collects three groups under printable names: engines called directly, the table-driven tokenizer
// once per table, and the public entry point once per language. A table can thus be reached both
// straight and through the language that uses it.
std::vector<std::pair<std::string, Engine>> engines() {
  std::vector<std::pair<std::string, Engine>> out = {
      {"json", sx::json},
      {"ron", sx::ron},
      {"toml", [](std::string_view t) { return sx::toml(t, sx::TomlDialect::Toml); }},
      {"ini", [](std::string_view t) { return sx::toml(t, sx::TomlDialect::Ini); }},
      {"yaml", sx::yaml},
      {"diff", sx::diff},
      {"markdown", sx::markdown},
      {"marcado", sx::marcado},
      {"css", sx::css},
      {"wat", sx::wat},
      {"plain", plain_lines},
  };
  const sx::Lexico* tables[] = {
      &sx::JS,      &sx::GO,    &sx::C,       &sx::JAVA,       &sx::RUBY,      &sx::PHP,     &sx::SWIFT,
      &sx::LUA,     &sx::ZIG,   &sx::HASKELL, &sx::SHELL,      &sx::SQL,       &sx::RHAI,    &sx::CSHARP,
      &sx::SCALA,   &sx::DART,  &sx::NIM,     &sx::ELIXIR,     &sx::ERLANG,    &sx::CLOJURE, &sx::ERRE,
      &sx::PERL,    &sx::JULIA, &sx::OCAML,   &sx::ELISP,      &sx::VIMSCRIPT, &sx::ASM,     &sx::POWERSHELL,
      &sx::BATCH,   &sx::MAKE,  &sx::CMAKE,   &sx::DOCKERFILE, &sx::NIX,       &sx::HCL,     &sx::PROTO,
      &sx::GRAPHQL, &sx::TEX,   &sx::GROOVY,  &sx::CRYSTAL,    &sx::RUST,      &sx::PYTHON};
  for (std::size_t i = 0; i < std::size(tables); ++i) {
    const sx::Lexico* table = tables[i];
    // The number is the position in the array above, counted from 0, so "table 5" in a failure is
    // PHP.
    out.emplace_back("table " + std::to_string(i),
                     [table](std::string_view t) { return sx::tokenizar(t, *table); });
  }
  // The bound is the value of the last language, Crystal; a language added after it is not covered
  // until this is raised.
  for (int l = 0; l <= 55; ++l) {
    const auto language = static_cast<Language>(l);
    out.emplace_back(std::string("highlight ") + std::string(rotulo(language)),
                     [language](std::string_view t) {
                       // New for each call, so nothing parsed for one text can affect the next.
                       SyntaxTrees trees;
                       return Highlighter::highlight(trees, language, t);
                     });
  }
  return out;
}

// The engine, the buffer and iterate_lines have to agree on the number of lines before the spans
// are compared line by line; otherwise the indexing below could run past the end of spans.
void expect_one_cover_per_line(const std::string& name, const Engine& engine, const std::string& text) {
  const std::vector<LineSpans> spans = engine(text);
  const std::vector<std::string_view> lines = iterate_lines(text);
  ASSERT_EQ(spans.size(), Buffer::from_str(text).len_lines())
      << name << " on " << ::testing::PrintToString(text);
  ASSERT_EQ(spans.size(), lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // The length is in characters, as span columns are, and an empty answer means that the cover
    // has no fault.
    const std::string fault = cover_fault(spans[i], unicode::count_chars(lines[i]));
    ASSERT_EQ(fault, "") << name << ", line " << i << " of " << ::testing::PrintToString(text);
  }
}

TEST(HighlightProperty, EveryEngineGivesOneCoverPerBufferLine) {
  const auto all = engines();
  std::mt19937 rng(48);
  for (int round = 0; round < 120; ++round) {
    const std::string text = random_text(rng);
    for (const auto& [name, engine] : all) expect_one_cover_per_line(name, engine, text);
    // A fatal assertion in the helper leaves only the helper, so the test has to stop itself;
    // otherwise one bad text would be followed by further rounds of failures.
    if (HasFatalFailure()) return;
  }
}

// Fixed texts that don't rely on chance: the empty text, a final "\r\n", breaks standing side by
// side, and a comment that goes on past a "\r".
TEST(HighlightProperty, EveryBreakKindEndsALine) {
  const std::string texts[] = {"", "a\rb", "a\r\n", "x\vy\fz", "\u0085\u2028\u2029", "/* a\rb */\rc"};
  for (const auto& [name, engine] : engines()) {
    for (const std::string& text : texts) expect_one_cover_per_line(name, engine, text);
    EXPECT_EQ(engine("a\rb").size(), 2u) << name;
  }
}

}  // namespace
