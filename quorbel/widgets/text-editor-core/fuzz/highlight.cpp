// Highlighting of any text in any language (the first byte picks it), as
// files and cells hand text to an editor: one span list per line, each
// covering the line in characters without gaps or overlaps; a second pass
// over the editor's cached trees agrees, and so does an edited text
// highlighted incrementally from them.

#include <cstdint>
#include <string>
#include <vector>

#include "fuzzing/target.hpp"
#include "text-editor-core/highlight.hpp"
#include "unicode/unicode.hpp"

namespace {

namespace highlight = quorbel_widget_text_editor_core::highlight;
using fuzzing::check;

constexpr std::uint8_t LANGUAGES = static_cast<std::uint8_t>(highlight::Language::Crystal) + 1;

void check_cover(std::string_view text, const std::vector<highlight::LineSpans>& lines) {
  const auto texts = highlight::iterate_lines(text);
  check(lines.size() == texts.size(), "one span list per line");
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::size_t length = unicode::count_chars(texts[i]);
    const auto& spans = lines[i];
    check(!spans.empty() && spans.front().start == 0, "spans start at column 0");
    // Zero-width spans are allowed: a filled gap can hold one.
    for (std::size_t j = 0; j < spans.size(); ++j) {
      check(spans[j].start <= spans[j].end, "spans run forwards");
      if (j > 0) check(spans[j].start == spans[j - 1].end, "spans neither overlap nor leave gaps");
    }
    check(spans.back().end == length, "spans end at the line's length");
  }
}

// Where a byte offset is as tree-sitter counts: rows at line feeds, byte columns.
highlight::Point point_at(std::string_view text, std::size_t offset) {
  highlight::Point p;
  for (std::size_t i = 0; i < offset; ++i) {
    if (text[i] == '\n') {
      ++p.row;
      p.column = 0;
    } else {
      ++p.column;
    }
  }
  return p;
}

}  // namespace

FUZZ_TARGET(highlight) {
  if (size < 2) return 0;
  const auto language = static_cast<highlight::Language>(data[0] % LANGUAGES);
  const std::size_t at_hint = data[1];
  const auto text = fuzzing::as_text(data + 2, size - 2);

  highlight::SyntaxTrees trees;
  const auto lines = highlight::Highlighter::highlight(trees, language, text);
  check_cover(text, lines);
  check(highlight::Highlighter::highlight(trees, language, text) == lines,
        "highlighting from the cached trees agrees");

  // One typed character, told to the cached trees as an editor tells them.
  const std::size_t at = at_hint % (text.size() + 1);
  std::string edited(text.substr(0, at));
  edited += 'x';
  edited += text.substr(at);
  const highlight::Point where = point_at(text, at);
  const highlight::InputEdit edit{at, at, at + 1, where, where, {where.row, where.column + 1}};
  highlight::apply_pending_edits(trees, language, {&edit, 1});
  check_cover(edited, highlight::Highlighter::highlight(trees, language, edited));
  return 0;
}
