#pragma once
// What the line tokenizers share: character classes with an ASCII fast path,
// the walk over the lines of a text decoded into characters, and the scanning
// of a quoted string.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "text-editor-core/highlight.hpp"
#include "unicode/unicode.hpp"

namespace quorbel_widget_text_editor_core::detail {

inline bool is_ascii_letter(char32_t c) {
  return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z');
}
inline bool is_ascii_digit(char32_t c) {
  return c >= U'0' && c <= U'9';
}
inline bool is_hex_digit(char32_t c) {
  return is_ascii_digit(c) || (c >= U'a' && c <= U'f') || (c >= U'A' && c <= U'F');
}

// White_Space.
inline bool is_space(char32_t c) {
  if (c < 0x80) return c == U' ' || (c >= U'\t' && c <= U'\r');
  return unicode::is_white_space(c);
}
// An ASCII letter or Alphabetic.
inline bool is_alpha(char32_t c) {
  if (c < 0x80) return is_ascii_letter(c);
  return unicode::is_alphabetic(c);
}
// An ASCII letter or digit, Alphabetic or Numeric.
inline bool is_alnum(char32_t c) {
  if (c < 0x80) return is_ascii_letter(c) || is_ascii_digit(c);
  return unicode::is_alphabetic(c) || unicode::is_numeric(c);
}
// "A" to "Z", or an Uppercase character from U+00C0 on.
inline bool starts_upper(char32_t c) {
  if (c < 0xC0) return c >= U'A' && c <= U'Z';
  return unicode::is_uppercase(c);
}

// Whether `line` holds `needle` at column `at`.
inline bool matches_at(std::u32string_view line, std::size_t at, std::u32string_view needle) {
  return at <= line.size() && line.size() - at >= needle.size() &&
         line.compare(at, needle.size(), needle) == 0;
}

// The column after a string opened by the quote at `open`: a backslash skips
// the character after it, the first equal quote closes; without one, the line's end.
inline std::size_t string_end(std::u32string_view line, std::size_t open) {
  const char32_t quote = line[open];
  for (std::size_t i = open + 1; i < line.size(); ++i) {
    if (line[i] == U'\\') {
      ++i;
    } else if (line[i] == quote) {
      return i + 1;
    }
  }
  return line.size();
}

// The column after the run from `from` of characters that `in_run` accepts.
template <typename Pred>
std::size_t run_end(std::u32string_view line, std::size_t from, Pred in_run) {
  while (from < line.size() && in_run(line[from])) ++from;
  return from;
}

// The first column at or after `from` that is not a space (U+0020), or the line's size.
inline std::size_t skip_spaces(std::u32string_view line, std::size_t from) {
  while (from < line.size() && line[from] == U' ') ++from;
  return from;
}

// Decodes `line` into `out`, replacing its contents.
inline void decode_line(std::string_view line, std::u32string& out) {
  out.clear();
  for (std::size_t pos = 0; pos < line.size();) {
    const auto byte = static_cast<unsigned char>(line[pos]);
    if (byte < 0x80) {
      out.push_back(byte);
      ++pos;
    } else {
      out.push_back(unicode::decode_next(line, pos));
    }
  }
}

// Appends the gap-filled cover of `spans` to `out` (see highlight::fill_gaps).
void fill_gaps_into(std::span<const highlight::Span> spans, std::size_t line_len, highlight::LineSpans& out);

// What a line tokenizer's spans still need.
enum class Fill : std::uint8_t {
  Gaps,  // gap filling up to the line's length
  AsIs,  // nothing: they already cover the line (a line inside an open block)
};

// Calls `per_line(chars, spans)` for every line of the text, in order, with the
// line decoded into characters and an empty list to fill with the line's spans
// in increasing order; it returns what they still need. Gives one list per line.
// The scratch lists are reused, so each line's list is allocated once, to size.
template <typename PerLine>
std::vector<highlight::LineSpans> for_each_line(std::string_view text, PerLine&& per_line) {
  const std::vector<std::string_view> lines = highlight::iterate_lines(text);
  std::vector<highlight::LineSpans> out(lines.size());
  std::u32string chars;
  highlight::LineSpans spans;
  highlight::LineSpans filled;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    decode_line(lines[i], chars);
    spans.clear();
    const Fill fill = per_line(std::u32string_view(chars), spans);
    const highlight::LineSpans* done = &spans;
    if (fill == Fill::Gaps) {
      filled.clear();
      fill_gaps_into(spans, chars.size(), filled);
      done = &filled;
    }
    out[i].assign(done->begin(), done->end());
  }
  return out;
}

}  // namespace quorbel_widget_text_editor_core::detail
