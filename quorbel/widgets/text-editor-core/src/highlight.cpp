/*
 * Turns a text into one list of coloured spans per line. Highlighter::highlight picks the engine
 * by language: the syntax trees, a scanner made for that format, or the shared tokenizer fed with
 * one of the constant tables. Engines can leave stretches of a line uncovered, and the fill_gaps
 * pair closes them with Plain spans. Text without colouring still goes through iterate_lines, so
 * each of its lines gets a span as well. Span positions count from the start of their own line,
 * and plain_lines measures them in characters, not bytes.
 */
#include "text-editor-core/highlight.hpp"

#include <algorithm>
#include <array>

#include "line_scan.hpp"
#include "text-editor-core/sintaxis.hpp"
#include "text_lines.hpp"
#include "treesitter.hpp"
#include "unicode/unicode.hpp"

namespace quorbel_widget_text_editor_core::detail {

// Appends the spans of one line to out and closes each hole with a Plain span. cursor is the end
// of what is covered so far, so spans must come ordered by start: a part lying before cursor is
// dropped. With spans 2-5 and 4-8 and a line of 10, the result is Plain 0-2, 2-5, 5-8 and Plain
// 8-10. Span ends are not clipped to line_len, so the caller must keep them inside the line.
void fill_gaps_into(std::span<const highlight::Span> spans, std::size_t line_len, highlight::LineSpans& out) {
  using highlight::Span;
  using highlight::SpanKind;
  // out may already hold spans of earlier work. Its starting size tells whether this call has
  // added anything.
  const std::size_t first = out.size();
  std::size_t cursor = 0;
  for (const Span& span : spans) {
    // A hole between the covered part and this span. Spans that touch or overlap leave none.
    if (cursor < span.start) out.push_back({cursor, span.start, SpanKind::Plain});
    if (cursor < span.end) {
      // On overlap the earlier span keeps its part and the later one starts at cursor. A span that
      // ends at or before cursor is skipped whole.
      out.push_back({std::max(span.start, cursor), span.end, span.kind});
      cursor = span.end;
    }
  }
  // Closes the tail of the line. The size test is for the empty line: cursor and line_len are both
  // 0, yet a 0-0 Plain span is added, so a line never ends up without spans.
  if (cursor < line_len || out.size() == first) out.push_back({cursor, line_len, SpanKind::Plain});
}

}  // namespace quorbel_widget_text_editor_core::detail

namespace quorbel_widget_text_editor_core::highlight {
namespace {

// Indexed by the numeric value of Language, so the order must follow the enumeration. Inserting a
// language in the middle of one and not the other shifts the labels after it. With the size fixed
// at 56, a forgotten entry would compile and leave an empty label at the end.
constexpr std::array<std::string_view, 56> LABELS = {
    "Text",       "Rust",     "Python",    "WAT",      "JS",         "TS",    "Go",     "C",
    "C++",        "Java",     "Kotlin",    "Ruby",     "PHP",        "Swift", "Lua",    "Zig",
    "Haskell",    "Shell",    "SQL",       "Rhai",     "JSON",       "RON",   "TOML",   "INI",
    "YAML",       "Markdown", "HTML",      "XML",      "CSS",        "Diff",  "C#",     "Scala",
    "Dart",       "Nim",      "Elixir",    "Erlang",   "Clojure",    "R",     "Perl",   "Julia",
    "OCaml",      "Elisp",    "VimScript", "Asm",      "PowerShell", "Batch", "Make",   "CMake",
    "Dockerfile", "Nix",      "Terraform", "Protobuf", "GraphQL",    "TeX",   "Groovy", "Crystal",
};

}  // namespace

// The cast to an unsigned type turns a negative value into a huge index, so one comparison catches
// values on both sides of the range, and they get the label "Text".
std::string_view rotulo(Language language) {
  const auto index = static_cast<std::size_t>(language);
  return index < LABELS.size() ? LABELS[index] : LABELS[0];
}

// One engine per language: the switch names every value, so a language
// added without an engine fails to build.
std::vector<LineSpans> Highlighter::highlight(SyntaxTrees& trees, Language language, std::string_view text) {
  namespace s = sintaxis;
  // Rust and Python are the two cases that use trees; the others work from the text alone.
  switch (language) {
    case Language::Text:
      return plain_lines(text);
    case Language::Rust:
      return highlight_treesitter(trees, language, text, rust_kind);
    case Language::Python:
      return highlight_treesitter(trees, language, text, python_kind);
    case Language::WAT:
      return s::wat(text);
    case Language::JSON:
      return s::json(text);
    case Language::RON:
      return s::ron(text);
    // TOML and INI share a scanner, and the dialect argument is the one thing that tells them
    // apart here.
    case Language::TOML:
      return s::toml(text, s::TomlDialect::Toml);
    case Language::INI:
      return s::toml(text, s::TomlDialect::Ini);
    case Language::YAML:
      return s::yaml(text);
    case Language::Markdown:
      return s::markdown(text);
    case Language::HTML:
    case Language::XML:
      return s::marcado(text);
    case Language::CSS:
      return s::css(text);
    case Language::Diff:
      return s::diff(text);
    // TypeScript has no table of its own: the JS table also carries words such as interface,
    // readonly and type.
    case Language::JS:
    case Language::TS:
      return s::tokenizar(text, s::JS);
    case Language::Go:
      return s::tokenizar(text, s::GO);
    case Language::C:
    case Language::Cpp:
      return s::tokenizar(text, s::C);
    case Language::Java:
    case Language::Kotlin:
      return s::tokenizar(text, s::JAVA);
    case Language::Ruby:
      return s::tokenizar(text, s::RUBY);
    case Language::PHP:
      return s::tokenizar(text, s::PHP);
    case Language::Swift:
      return s::tokenizar(text, s::SWIFT);
    case Language::Lua:
      return s::tokenizar(text, s::LUA);
    case Language::Zig:
      return s::tokenizar(text, s::ZIG);
    case Language::Haskell:
      return s::tokenizar(text, s::HASKELL);
    case Language::Shell:
      return s::tokenizar(text, s::SHELL);
    case Language::SQL:
      return s::tokenizar(text, s::SQL);
    case Language::Rhai:
      return s::tokenizar(text, s::RHAI);
    case Language::CSharp:
      return s::tokenizar(text, s::CSHARP);
    case Language::Scala:
      return s::tokenizar(text, s::SCALA);
    case Language::Dart:
      return s::tokenizar(text, s::DART);
    case Language::Nim:
      return s::tokenizar(text, s::NIM);
    case Language::Elixir:
      return s::tokenizar(text, s::ELIXIR);
    case Language::Erlang:
      return s::tokenizar(text, s::ERLANG);
    case Language::Clojure:
      return s::tokenizar(text, s::CLOJURE);
    case Language::R:
      return s::tokenizar(text, s::ERRE);
    case Language::Perl:
      return s::tokenizar(text, s::PERL);
    case Language::Julia:
      return s::tokenizar(text, s::JULIA);
    case Language::OCaml:
      return s::tokenizar(text, s::OCAML);
    case Language::Elisp:
      return s::tokenizar(text, s::ELISP);
    case Language::VimScript:
      return s::tokenizar(text, s::VIMSCRIPT);
    case Language::Asm:
      return s::tokenizar(text, s::ASM);
    case Language::PowerShell:
      return s::tokenizar(text, s::POWERSHELL);
    case Language::Batch:
      return s::tokenizar(text, s::BATCH);
    case Language::Make:
      return s::tokenizar(text, s::MAKE);
    case Language::CMake:
      return s::tokenizar(text, s::CMAKE);
    case Language::Dockerfile:
      return s::tokenizar(text, s::DOCKERFILE);
    case Language::Nix:
      return s::tokenizar(text, s::NIX);
    case Language::Terraform:
      return s::tokenizar(text, s::HCL);
    case Language::Protobuf:
      return s::tokenizar(text, s::PROTO);
    case Language::GraphQL:
      return s::tokenizar(text, s::GRAPHQL);
    case Language::TeX:
      return s::tokenizar(text, s::TEX);
    case Language::Groovy:
      return s::tokenizar(text, s::GROOVY);
    case Language::Crystal:
      return s::tokenizar(text, s::CRYSTAL);
  }
  // A value outside the enumeration.
  return plain_lines(text);
}

// Splits the text into lines without their line breaks. The views point into text, which must
// outlive them.
std::vector<std::string_view> iterate_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  for (std::string_view piece : detail::split_lines(text)) {
    lines.push_back(piece.substr(0, piece.size() - detail::trailing_break(piece)));
  }
  // A final break opens one more, empty line: "a\n" gives "a" and "". Empty text has no break to
  // find, so it is tested apart.
  if (text.empty() || detail::trailing_break(text) > 0) lines.emplace_back();
  return lines;
}

LineSpans fill_gaps(std::span<const Span> spans, std::size_t line_len) {
  LineSpans out;
  // A span adds at most itself and the hole before it. The closing Plain span can make it one
  // more, so this is an estimate and not a limit.
  out.reserve(spans.size() * 2);
  detail::fill_gaps_into(spans, line_len, out);
  return out;
}

std::vector<LineSpans> plain_lines(std::string_view text) {
  std::vector<LineSpans> out;
  for (std::string_view line : iterate_lines(text)) {
    // The width is in characters: "né" takes three bytes in UTF-8 and gives the span 0-2. An empty
    // line gives 0-0.
    out.push_back({Span{0, unicode::count_chars(line), SpanKind::Plain}});
  }
  return out;
}

}  // namespace quorbel_widget_text_editor_core::highlight
