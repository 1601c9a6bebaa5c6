// The classifiers of Rust and Python leaves, by the node names of their
// tree-sitter grammars.

#include <algorithm>
#include <array>

#include "line_scan.hpp"
#include "treesitter.hpp"

namespace quorbel_widget_text_editor_core::highlight {
namespace {

using namespace std::string_view_literals;

template <std::size_t N>
bool one_of(std::string_view word, const std::array<std::string_view, N>& words) {
  return std::find(words.begin(), words.end(), word) != words.end();
}

// A comment node's type, as both grammars name them.
bool is_comment_type(std::string_view type) {
  return type.size() >= 7 && type.ends_with("comment");
}

// "mutable_specifier" is the grammar's leaf for mut; the grammar has no box
// keyword and writes byte strings as string literals, but the names stay for
// grammars that have them.
constexpr std::array RUST_KEYWORDS = {"fn"sv,
                                      "if"sv,
                                      "as"sv,
                                      "in"sv,
                                      "let"sv,
                                      "mut"sv,
                                      "for"sv,
                                      "use"sv,
                                      "mod"sv,
                                      "pub"sv,
                                      "ref"sv,
                                      "dyn"sv,
                                      "gen"sv,
                                      "box"sv,
                                      "try"sv,
                                      "else"sv,
                                      "loop"sv,
                                      "impl"sv,
                                      "enum"sv,
                                      "type"sv,
                                      "move"sv,
                                      "self"sv,
                                      "Self"sv,
                                      "const"sv,
                                      "match"sv,
                                      "while"sv,
                                      "break"sv,
                                      "trait"sv,
                                      "where"sv,
                                      "crate"sv,
                                      "super"sv,
                                      "async"sv,
                                      "await"sv,
                                      "union"sv,
                                      "static"sv,
                                      "return"sv,
                                      "struct"sv,
                                      "unsafe"sv,
                                      "extern"sv,
                                      "default"sv,
                                      "continue"sv,
                                      "macro_rules!"sv,
                                      "mutable_specifier"sv};
constexpr std::array RUST_CONSTANTS = {"true"sv, "false"sv, "integer_literal"sv, "float_literal"sv,
                                       "boolean_literal"sv};
constexpr std::array RUST_STRINGS = {"char_literal"sv,    "string_literal"sv,     "string_content"sv,
                                     "escape_sequence"sv, "raw_string_literal"sv, "byte_string_literal"sv};
// Tested against the parent, not the node: whatever stands directly under one of these is String,
// quotes and escapes alike.
constexpr std::array RUST_STRING_PARENTS = {"char_literal"sv, "string_literal"sv, "raw_string_literal"sv,
                                            "byte_string_literal"sv};
constexpr std::array RUST_COMMENTS = {"line_comment"sv, "block_comment"sv, "doc_comment"sv};
constexpr std::array RUST_TYPES = {"primitive_type"sv, "type_identifier"sv};
// Settled before any look at the capital, so a field stays Identifier however it is spelled, also
// in a method call such as a.b().
constexpr std::array RUST_IDENTIFIERS = {"field_identifier"sv, "shorthand_field_identifier"sv};

constexpr std::array PYTHON_KEYWORDS = {
    "if"sv,     "as"sv,     "in"sv,      "is"sv,       "or"sv,      "def"sv,    "for"sv,    "not"sv,
    "and"sv,    "try"sv,    "del"sv,     "elif"sv,     "else"sv,    "from"sv,   "with"sv,   "pass"sv,
    "case"sv,   "True"sv,   "None"sv,    "class"sv,    "while"sv,   "raise"sv,  "yield"sv,  "break"sv,
    "async"sv,  "await"sv,  "match"sv,   "False"sv,    "return"sv,  "import"sv, "except"sv, "global"sv,
    "lambda"sv, "assert"sv, "finally"sv, "continue"sv, "nonlocal"sv};
// The grammar names the literals True, False and None in lower case, so they come out as Constant
// through this list; the capitalised entries above match only a type spelled like them.
constexpr std::array PYTHON_CONSTANTS = {"true"sv, "false"sv, "none"sv, "integer"sv, "float"sv};
constexpr std::array PYTHON_STRINGS = {"string"sv, "string_start"sv, "string_content"sv, "string_end"sv,
                                       "escape_sequence"sv};

// Compared as whole tokens, so "::" needs its own entry beside ":". Symbols absent here, such as
// "=" or "&&", come out as Operator.
constexpr std::array PUNCTUATION = {"#"sv, "("sv, ")"sv, ","sv, "."sv,  ":"sv,  ";"sv,
                                    "["sv, "]"sv, "{"sv, "}"sv, "::"sv, "->"sv, "=>"sv};

bool is_ascii_punctuation(char c) {
  // These are the ASCII ranges around the digits and letters. "_" lies in the third, so a lone "_"
  // leaf counts as a symbol.
  return (c >= '!' && c <= '/') || (c >= ':' && c <= '@') || (c >= '[' && c <= '`') || (c >= '{' && c <= '~');
}

SpanKind by_capital(std::string_view text) {
  return empieza_en_mayuscula(text) ? SpanKind::Type : SpanKind::Identifier;
}

// Place decides before spelling: only an identifier in none of the listed places is judged by its
// first letter. In #[derive(Debug)], derive is Function for its parent, attribute, while Debug,
// inside a token tree, becomes Type by its capital.
SpanKind rust_identifier(std::string_view parent, std::string_view field, std::string_view text) {
  if (parent == "attribute" || parent == "macro_invocation" || parent == "macro_definition") {
    return SpanKind::Function;
  }
  if (field == "name" && (parent == "function_item" || parent == "function_signature_item")) {
    return SpanKind::Function;
  }
  if (field == "function" && (parent == "call_expression" || parent == "generic_function")) {
    return SpanKind::Function;
  }
  // Ahead of by_capital because lifetimes such as 'a are usually lower case and would come out as
  // Identifier.
  if (parent == "lifetime") return SpanKind::Type;
  return by_capital(text);
}

SpanKind python_identifier(std::string_view parent, std::string_view field, std::string_view text) {
  if ((parent == "call" && field == "function") || parent == "decorator" ||
      (parent == "function_definition" && field == "name")) {
    return SpanKind::Function;
  }
  // A direct child of a type node is Type even in lower case, as int in "x: int".
  if (parent == "type" || (parent == "class_definition" && field == "name")) return SpanKind::Type;
  // Without this, Name in module.Name would be taken for a Type by its capital.
  if ((parent == "attribute" && field == "attribute") || (parent == "keyword_argument" && field == "name")) {
    return SpanKind::Identifier;
  }
  return by_capital(text);
}

}  // namespace

// The tests run in order of priority, and an empty result means the node has no kind of its own.
// `text` may be read only through empieza_en_mayuscula: Verdicts in treesitter.cpp asks once with
// "A" and once with "a", then reuses both answers for every node of the same type, parent and
// field.
std::optional<SpanKind> rust_kind(std::string_view type, std::string_view parent, std::string_view field,
                                  std::string_view text) {
  // Must come before the type tests: a string's closing quote can be a leaf of its own, and
  // simbolo would make it Operator.
  if (one_of(parent, RUST_STRING_PARENTS)) return SpanKind::String;
  if (is_comment_type(parent)) return SpanKind::Comment;
  // Keywords are matched on the node type, so an identifier merely spelled "union" isn't caught
  // here.
  if (one_of(type, RUST_KEYWORDS)) return SpanKind::Keyword;
  if (one_of(type, RUST_CONSTANTS)) return SpanKind::Constant;
  if (one_of(type, RUST_STRINGS)) return SpanKind::String;
  if (one_of(type, RUST_COMMENTS)) return SpanKind::Comment;
  if (one_of(type, RUST_TYPES)) return SpanKind::Type;
  if (one_of(type, RUST_IDENTIFIERS)) return SpanKind::Identifier;
  if (type == "identifier") return rust_identifier(parent, field, text);
  return simbolo(type);
}

std::optional<SpanKind> python_kind(std::string_view type, std::string_view parent, std::string_view field,
                                    std::string_view text) {
  // Reaches direct children only: in f"{x}" the x has an interpolation node as its parent and is
  // classified as ordinary code.
  if (parent == "string" || parent == "concatenated_string") return SpanKind::String;
  if (is_comment_type(parent)) return SpanKind::Comment;
  if (one_of(type, PYTHON_KEYWORDS)) return SpanKind::Keyword;
  if (one_of(type, PYTHON_CONSTANTS)) return SpanKind::Constant;
  if (one_of(type, PYTHON_STRINGS)) return SpanKind::String;
  if (type == "comment") return SpanKind::Comment;
  // The !r of an f-string replacement field, for example.
  if (type == "type_conversion") return SpanKind::Type;
  if (type == "identifier") return python_identifier(parent, field, text);
  return simbolo(type);
}

std::optional<SpanKind> simbolo(std::string_view type) {
  // all_of holds for an empty range, so an empty name needs its own test. A type with a letter in
  // it, such as "block", gets no kind; "+=" passes and becomes Operator.
  if (type.empty() || !std::all_of(type.begin(), type.end(), is_ascii_punctuation)) return std::nullopt;
  return one_of(type, PUNCTUATION) ? SpanKind::Punctuation : SpanKind::Operator;
}

bool empieza_en_mayuscula(std::string_view text) {
  if (text.empty()) return false;
  std::size_t pos = 0;
  // Only the first character is decoded, so the cost doesn't grow with the node's length.
  return detail::starts_upper(unicode::decode_next(text, pos));
}

}  // namespace quorbel_widget_text_editor_core::highlight
