#include "text-editor-core/highlight.hpp"

#include "text_lines.hpp"
#include "unicode/unicode.hpp"

namespace quorbel_widget_text_editor_core::highlight {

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

std::vector<LineSpans> Highlighter::highlight(SyntaxTrees&, Language, std::string_view text) {
  return plain_lines(text);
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

std::vector<LineSpans> plain_lines(std::string_view text) {
  std::vector<LineSpans> out;
  for (std::string_view line : iterate_lines(text)) {
    out.push_back({Span{0, unicode::count_chars(line), SpanKind::Plain}});
  }
  return out;
}

}  // namespace quorbel_widget_text_editor_core::highlight
