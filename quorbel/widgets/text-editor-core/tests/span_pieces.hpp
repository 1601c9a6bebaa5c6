#pragma once
// Span lists shown as the text they colour, for readable expectations and failures.

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "text-editor-core/highlight.hpp"
#include "unicode/unicode.hpp"

namespace quorbel_widget_text_editor_core::highlight {

inline const char* kind_name(SpanKind k) {
  static const char* const NAMES[] = {"Keyword", "Type",     "Function",    "String",     "Constant",
                                      "Comment", "Operator", "Punctuation", "Identifier", "Plain"};
  return NAMES[static_cast<int>(k)];
}
inline void PrintTo(SpanKind k, std::ostream* os) {
  *os << kind_name(k);
}
inline void PrintTo(const Span& s, std::ostream* os) {
  *os << "(" << s.start << ", " << s.end << ", " << kind_name(s.kind) << ")";
}

// A coloured stretch of a line: its text and kind.
struct Piece {
  std::string text;
  SpanKind kind;
  bool operator==(const Piece&) const = default;
};
inline void PrintTo(const Piece& p, std::ostream* os) {
  *os << "{\"" << p.text << "\", " << kind_name(p.kind) << "}";
}

// The spans of a line that are not Plain, with their text.
inline std::vector<Piece> pieces(std::string_view line, const LineSpans& spans) {
  const std::u32string chars = unicode::decode_utf8(line);
  std::vector<Piece> out;
  for (const Span& s : spans) {
    if (s.kind == SpanKind::Plain) continue;
    const std::size_t end = std::min(s.end, chars.size());
    out.push_back({unicode::encode_utf8(std::u32string_view(chars).substr(std::min(s.start, end),
                                                                          end - std::min(s.start, end))),
                   s.kind});
  }
  return out;
}

using Lines = std::vector<std::vector<Piece>>;

// The pieces of every line of the text, from an engine's span lists (the
// lines beyond either list are left out).
inline Lines pieces_by_line(std::string_view text, const std::vector<LineSpans>& spans) {
  const std::vector<std::string_view> lines = iterate_lines(text);
  Lines out;
  for (std::size_t i = 0; i < lines.size() && i < spans.size(); ++i)
    out.push_back(pieces(lines[i], spans[i]));
  return out;
}

// Whether the list is ascending, without gaps or overlaps, covers 0 to `len`
// and holds at least one span; an empty string when it is, else what is wrong.
inline std::string cover_fault(const LineSpans& spans, std::size_t len) {
  if (spans.empty()) return "no span";
  std::size_t at = 0;
  for (const Span& s : spans) {
    if (s.start != at) return "gap or overlap at " + std::to_string(at);
    if (s.end < s.start) return "inverted span at " + std::to_string(s.start);
    at = s.end;
  }
  if (at != len) return "ends at " + std::to_string(at) + " of " + std::to_string(len);
  return {};
}

}  // namespace quorbel_widget_text_editor_core::highlight
