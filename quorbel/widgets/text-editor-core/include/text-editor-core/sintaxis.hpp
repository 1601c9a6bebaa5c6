#pragma once
// The highlighting engines that tokenize line by line: one generic tokenizer
// driven by a language table, and tokenizers of their own for data formats,
// markup, style sheets and WebAssembly text.
//
// Every engine takes the whole text (UTF-8) and returns one span list per line
// of `highlight::iterate_lines`, each ascending, without overlaps or gaps,
// covering the line from column 0 to its length in characters. Columns count
// characters. State carried from line to line (block comments, triple-quoted
// strings, fences, tags) lives for one call only.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "text-editor-core/highlight.hpp"

namespace quorbel_widget_text_editor_core::sintaxis {

using highlight::LineSpans;
using highlight::Span;
using highlight::SpanKind;

struct BlockComment {
  std::u32string_view opener;
  std::u32string_view closer;
};

// The lexical conventions of one language.
struct Lexico {
  std::optional<BlockComment> bloque = {};
  std::span<const std::string_view> claves = {};      // Keyword
  std::span<const std::string_view> tipos = {};       // Type
  std::span<const std::string_view> constantes = {};  // Constant
  std::span<const std::u32string_view> linea = {};    // line-comment markers, tried in order
  std::u32string_view comillas = {};                  // each opens and closes a string
  std::u32string_view cuerpo_extra = {};              // allowed inside an identifier
  std::u32string_view inicio_extra = {};              // may start (and continue) an identifier
  std::u32string_view sigilos = {};                   // a sigil and the identifier after it: Function
  bool triple_comilla = false;                        // a quote written three times opens a multi-line string
  bool ignora_mayusculas = false;                     // word lists compared with ASCII case folded
  bool mayuscula_es_tipo = false;                     // an unlisted capitalised word is a Type
  bool directivas = false;                            // "#word" before any other token of a line: Keyword
};

// What the table-driven tokenizer carries from one line to the next.
struct BlockState {
  enum class Kind : std::uint8_t { None, BlockComment, TripleString };
  Kind kind = Kind::None;
  char32_t quote = 0;  // the delimiter of an open triple-quoted string

  bool operator==(const BlockState&) const = default;
};

// ---- the table-driven tokenizer ----------------------------------------------

std::vector<LineSpans> tokenizar(std::string_view text, const Lexico& table);

// The first column at or after `start` where `needle` occurs in `line`; none
// when the needle is empty, longer than the line, or absent.
std::optional<std::size_t> buscar(std::u32string_view line, std::size_t start, std::u32string_view needle);
// Whether `word` is in `list`, byte for byte, or with ASCII letters folded when `fold`.
bool clasificar(bool fold, std::string_view word, std::span<const std::string_view> list);
// An ASCII letter, "_", an Alphabetic character or one of `extra`.
bool inicio_ident(char32_t c, std::u32string_view extra);
// An ASCII letter or digit, "_", an Alphabetic or Numeric character, or one of
// the table's extra body or start characters.
bool cuerpo_ident(char32_t c, const Lexico& table);

// ---- language tables -----------------------------------------------------------

extern const Lexico JS, GO, C, JAVA, RUBY, PHP, SWIFT, LUA, ZIG, HASKELL, SHELL, SQL, RHAI, CSHARP, SCALA,
    DART, NIM, ELIXIR, ERLANG, CLOJURE, ERRE, PERL, JULIA, OCAML, ELISP, VIMSCRIPT, ASM, POWERSHELL, BATCH,
    MAKE, CMAKE, DOCKERFILE, NIX, HCL, PROTO, GRAPHQL, TEX, GROOVY, CRYSTAL, RUST, PYTHON;
// The tables under the JSON and RON tokenizers.
extern const Lexico JSON, RON;

// ---- data formats ----------------------------------------------------------------

// Object keys (strings before ":") become Function.
std::vector<LineSpans> json(std::string_view text);
// Field names (identifiers before ":") become Function.
std::vector<LineSpans> ron(std::string_view text);

enum class TomlDialect : std::uint8_t { Toml, Ini };
std::vector<LineSpans> toml(std::string_view text, TomlDialect dialect);
// The spans of a TOML or INI value from `start` to the end of the line; the
// columns between them are left for gap filling.
LineSpans valor_toml(std::u32string_view line, std::size_t start);

std::vector<LineSpans> yaml(std::string_view text);
// One span per line, by how the line begins.
std::vector<LineSpans> diff(std::string_view text);

// ---- markup, style sheets, WebAssembly text ---------------------------------------

std::vector<LineSpans> markdown(std::string_view text);
// HTML and XML.
std::vector<LineSpans> marcado(std::string_view text);
std::vector<LineSpans> css(std::string_view text);
std::vector<LineSpans> wat(std::string_view text);

}  // namespace quorbel_widget_text_editor_core::sintaxis
