#pragma once
// Rust and Python highlighted from tree-sitter parses: the per-thread parsers,
// the editor's trees, the walk that colours every leaf, and the classifiers.

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "text-editor-core/highlight.hpp"

struct TSParser;

namespace quorbel_widget_text_editor_core::highlight {

// The kind of a leaf from its node type, its parent's type, the field under
// which the parent holds it (empty when none) and its text; none leaves it Plain.
using Classifier = std::optional<SpanKind> (*)(std::string_view type, std::string_view parent,
                                               std::string_view field, std::string_view text);

std::optional<SpanKind> rust_kind(std::string_view type, std::string_view parent, std::string_view field,
                                  std::string_view text);
std::optional<SpanKind> python_kind(std::string_view type, std::string_view parent, std::string_view field,
                                    std::string_view text);
// Punctuation or Operator for a type made only of ASCII punctuation, else none.
std::optional<SpanKind> simbolo(std::string_view type);
// Whether the first character is "A" to "Z", or Uppercase from U+00C0 on.
bool empieza_en_mayuscula(std::string_view text);

struct ParserDeleter {
  void operator()(TSParser* parser) const;
};
using ParserPtr = std::unique_ptr<TSParser, ParserDeleter>;

// A parser set to the language's grammar; none for a language without one or
// a grammar the runtime refuses.
ParserPtr make_ts_parser(Language language);

// The span lists of the text (one per line of `iterate_lines`), parsed
// incrementally from the editor's tree of the language, which is then replaced
// by the new one. Without a usable grammar the lines are plain.
std::vector<LineSpans> highlight_treesitter(SyntaxTrees& trees, Language language, std::string_view text,
                                            Classifier classify);

}  // namespace quorbel_widget_text_editor_core::highlight
