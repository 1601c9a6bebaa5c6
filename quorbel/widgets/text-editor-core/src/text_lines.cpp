/*
 * Cuts UTF-8 text at line breaks, measures leading white space, and joins lines without letting a
 * CR and an LF fuse. Scanning relies on unicode::decode_next moving the position it is given past
 * one character. The pieces of a cut text are views into the caller's bytes and stay valid only as
 * long as those do.
 */
#include "text_lines.hpp"

#include "unicode/unicode.hpp"

namespace quorbel_widget_text_editor_core::detail {
namespace {

bool is_break(char32_t c) {
  return c == U'\n' || c == U'\v' || c == U'\f' || c == U'\r' || c == U'\u0085' || c == U'\u2028' ||
         c == U'\u2029';
}

}  // namespace

std::size_t trailing_break(std::string_view text) {
  if (text.empty()) return 0;
  if (text.ends_with("\r\n")) return 2;
  // Steps back over UTF-8 continuation bytes to the last character's first byte: for a text ending
  // in NEL (C2 85), `start` lands on C2 and the result is 2.
  std::size_t start = text.size() - 1;
  while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
  std::size_t pos = start;
  return is_break(unicode::decode_next(text, pos)) ? text.size() - start : 0;
}

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t begin = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t c = unicode::decode_next(text, pos);
    if (!is_break(c)) continue;
    if (c == U'\r' && pos < text.size() && text[pos] == '\n') ++pos;
    lines.push_back(text.substr(begin, pos - begin));
    begin = pos;
  }
  if (begin < text.size()) lines.push_back(text.substr(begin));
  return lines;
}

bool is_blank(std::string_view text) {
  return leading_white_space(text) == text.size();
}

std::size_t leading_white_space(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t next = pos;
    if (!unicode::is_white_space(unicode::decode_next(text, next))) break;
    pos = next;
  }
  return pos;
}

std::string join_lines_apart(std::span<const std::string> lines, std::optional<char32_t> before,
                             std::optional<char32_t> after) {
  std::string out;
  bool after_lone_cr = before == U'\r';
  for (const std::string& line : lines) {
    if (line.empty()) continue;
    // Lines "a\r" and "\nb" become "a\r\r\nb", which still holds two breaks.
    if (after_lone_cr && line.front() == '\n') out += '\r';
    out += line;
    after_lone_cr = line.back() == '\r';
  }
  if (after_lone_cr && after == U'\n') out += '\r';
  return out;
}

}  // namespace quorbel_widget_text_editor_core::detail
