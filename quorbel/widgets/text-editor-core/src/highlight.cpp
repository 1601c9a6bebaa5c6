#include "text-editor-core/highlight.hpp"

#include <algorithm>
#include <array>

#include "line_scan.hpp"
#include "text-editor-core/sintaxis.hpp"
#include "text_lines.hpp"
#include "unicode/unicode.hpp"

namespace quorbel_widget_text_editor_core::detail {

void fill_gaps_into(std::span<const highlight::Span> spans, std::size_t line_len, highlight::LineSpans& out) {
  using highlight::Span;
  using highlight::SpanKind;
  const std::size_t first = out.size();
  std::size_t cursor = 0;
  for (const Span& span : spans) {
    if (cursor < span.start) out.push_back({cursor, span.start, SpanKind::Plain});
    if (cursor < span.end) {
      out.push_back({std::max(span.start, cursor), span.end, span.kind});
      cursor = span.end;
    }
  }
  if (cursor < line_len || out.size() == first) out.push_back({cursor, line_len, SpanKind::Plain});
}

}  // namespace quorbel_widget_text_editor_core::detail

namespace quorbel_widget_text_editor_core::highlight {
namespace {

constexpr std::array<std::string_view, 56> LABELS = {
    "Text",       "Rust",     "Python",    "WAT",      "JS",         "TS",    "Go",     "C",
    "C++",        "Java",     "Kotlin",    "Ruby",     "PHP",        "Swift", "Lua",    "Zig",
    "Haskell",    "Shell",    "SQL",       "Rhai",     "JSON",       "RON",   "TOML",   "INI",
    "YAML",       "Markdown", "HTML",      "XML",      "CSS",        "Diff",  "C#",     "Scala",
    "Dart",       "Nim",      "Elixir",    "Erlang",   "Clojure",    "R",     "Perl",   "Julia",
    "OCaml",      "Elisp",    "VimScript", "Asm",      "PowerShell", "Batch", "Make",   "CMake",
    "Dockerfile", "Nix",      "Terraform", "Protobuf", "GraphQL",    "TeX",   "Groovy", "Crystal",
};

// The table of a language the table-driven tokenizer serves, or none.
const sintaxis::Lexico* table_of(Language language) {
  namespace s = sintaxis;
  switch (language) {
    case Language::JS:
    case Language::TS:
      return &s::JS;
    case Language::Go:
      return &s::GO;
    case Language::C:
    case Language::Cpp:
      return &s::C;
    case Language::Java:
    case Language::Kotlin:
      return &s::JAVA;
    case Language::Ruby:
      return &s::RUBY;
    case Language::PHP:
      return &s::PHP;
    case Language::Swift:
      return &s::SWIFT;
    case Language::Lua:
      return &s::LUA;
    case Language::Zig:
      return &s::ZIG;
    case Language::Haskell:
      return &s::HASKELL;
    case Language::Shell:
      return &s::SHELL;
    case Language::SQL:
      return &s::SQL;
    case Language::Rhai:
      return &s::RHAI;
    case Language::CSharp:
      return &s::CSHARP;
    case Language::Scala:
      return &s::SCALA;
    case Language::Dart:
      return &s::DART;
    case Language::Nim:
      return &s::NIM;
    case Language::Elixir:
      return &s::ELIXIR;
    case Language::Erlang:
      return &s::ERLANG;
    case Language::Clojure:
      return &s::CLOJURE;
    case Language::R:
      return &s::ERRE;
    case Language::Perl:
      return &s::PERL;
    case Language::Julia:
      return &s::JULIA;
    case Language::OCaml:
      return &s::OCAML;
    case Language::Elisp:
      return &s::ELISP;
    case Language::VimScript:
      return &s::VIMSCRIPT;
    case Language::Asm:
      return &s::ASM;
    case Language::PowerShell:
      return &s::POWERSHELL;
    case Language::Batch:
      return &s::BATCH;
    case Language::Make:
      return &s::MAKE;
    case Language::CMake:
      return &s::CMAKE;
    case Language::Dockerfile:
      return &s::DOCKERFILE;
    case Language::Nix:
      return &s::NIX;
    case Language::Terraform:
      return &s::HCL;
    case Language::Protobuf:
      return &s::PROTO;
    case Language::GraphQL:
      return &s::GRAPHQL;
    case Language::TeX:
      return &s::TEX;
    case Language::Groovy:
      return &s::GROOVY;
    case Language::Crystal:
      return &s::CRYSTAL;
    case Language::Text:
    case Language::Rust:
    case Language::Python:
    case Language::WAT:
    case Language::JSON:
    case Language::RON:
    case Language::TOML:
    case Language::INI:
    case Language::YAML:
    case Language::Markdown:
    case Language::HTML:
    case Language::XML:
    case Language::CSS:
    case Language::Diff:
      return nullptr;
  }
  return nullptr;
}

}  // namespace

std::string_view rotulo(Language language) {
  const auto index = static_cast<std::size_t>(language);
  return index < LABELS.size() ? LABELS[index] : LABELS[0];
}

// No engine keeps a tree yet: every language is highlighted as plain lines.
struct SyntaxTrees::Trees {};

SyntaxTrees::SyntaxTrees() = default;
SyntaxTrees::~SyntaxTrees() = default;
SyntaxTrees::SyntaxTrees(const SyntaxTrees&) {}
SyntaxTrees& SyntaxTrees::operator=(const SyntaxTrees& other) {
  if (this != &other) trees_.reset();
  return *this;
}
SyntaxTrees::SyntaxTrees(SyntaxTrees&&) noexcept = default;
SyntaxTrees& SyntaxTrees::operator=(SyntaxTrees&&) noexcept = default;

std::vector<LineSpans> Highlighter::highlight(SyntaxTrees&, Language language, std::string_view text) {
  namespace s = sintaxis;
  if (const s::Lexico* table = table_of(language)) return s::tokenizar(text, *table);
  switch (language) {
    case Language::WAT:
      return s::wat(text);
    case Language::JSON:
      return s::json(text);
    case Language::RON:
      return s::ron(text);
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
    default:
      // Text; Rust and Python until their parse trees are highlighted.
      return plain_lines(text);
  }
}

void apply_pending_edits(SyntaxTrees&, Language, std::span<const InputEdit>) {}

void invalidate_tree_cache(SyntaxTrees&, Language) {}

std::vector<std::string_view> iterate_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  for (std::string_view piece : detail::split_lines(text)) {
    lines.push_back(piece.substr(0, piece.size() - detail::trailing_break(piece)));
  }
  if (text.empty() || detail::trailing_break(text) > 0) lines.emplace_back();
  return lines;
}

LineSpans fill_gaps(std::span<const Span> spans, std::size_t line_len) {
  LineSpans out;
  out.reserve(spans.size() * 2);
  detail::fill_gaps_into(spans, line_len, out);
  return out;
}

std::vector<LineSpans> plain_lines(std::string_view text) {
  std::vector<LineSpans> out;
  for (std::string_view line : iterate_lines(text)) {
    out.push_back({Span{0, unicode::count_chars(line), SpanKind::Plain}});
  }
  return out;
}

}  // namespace quorbel_widget_text_editor_core::highlight
