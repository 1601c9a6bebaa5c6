/*
 * Puts range checks between callers and the text core, which does the storing and the counting.
 * Character offsets past the end are pulled back to the end, while reading a line past the last
 * gives an empty string or a length of 0. Offsets count characters through the whole text, and the
 * two position functions turn them into line and column and back.
 */
#include "text-editor-core/buffer.hpp"

#include <algorithm>

#include "text-editor-core/char_class.hpp"
#include "unicode/unicode.hpp"

namespace quorbel_widget_text_editor_core::buffer {

Buffer Buffer::from_str(std::string_view text) {
  Buffer b;
  b.set_text(text);
  return b;
}

void Buffer::set_text(std::string_view text) {
  core_ = nucleo::Nucleo::from_str(text);
}

std::string Buffer::line(std::size_t line) const {
  return line < len_lines() ? core_.line_string(line) : std::string();
}

std::size_t Buffer::line_len_chars(std::size_t line) const {
  return line < len_lines() ? core_.line_len_chars(line) : 0;
}

std::string Buffer::slice(std::size_t start, std::size_t end) const {
  const std::size_t s = std::min(start, len_chars());
  const std::size_t e = std::min(end, len_chars());
  // A reversed range becomes an empty one: in a text of 10 characters, 5 to 2 reaches the core as
  // 5 to 5.
  return core_.slice(s, std::max(s, e));
}

std::optional<char32_t> Buffer::char_at(std::size_t offset) const {
  if (offset >= len_chars()) return std::nullopt;
  return core_.char_at(offset);
}

void Buffer::insert(std::size_t offset, std::string_view text) {
  core_.insert(std::min(offset, len_chars()), text);
}

void Buffer::delete_range(std::size_t start, std::size_t end) {
  const std::size_t e = std::min(end, len_chars());
  // An empty or reversed range leaves the text untouched.
  if (start < e) core_.remove(start, e);
}

std::size_t Buffer::char_to_byte(std::size_t offset) const {
  return core_.char_to_byte(std::min(offset, len_chars()));
}

std::size_t Buffer::char_to_line(std::size_t offset) const {
  return core_.char_to_line(std::min(offset, len_chars()));
}

std::size_t Buffer::line_to_byte(std::size_t line) const {
  // The cap is the line count, not the last line, so the line just past the end is still a valid
  // question.
  return core_.line_to_byte(std::min(line, len_lines()));
}

std::size_t Buffer::line_to_char(std::size_t line) const {
  return core_.line_to_char(std::min(line, len_lines()));
}

Pos Buffer::offset_to_pos(std::size_t offset) const {
  const std::size_t o = std::min(offset, len_chars());
  const std::size_t line = core_.char_to_line(o);
  return {line, o - core_.line_to_char(line)};
}

std::size_t Buffer::pos_to_offset(std::size_t line, std::size_t col) const {
  // Needs at least one line; with a count of 0 the subtraction would wrap round.
  const std::size_t l = std::min(line, len_lines() - 1);
  return core_.line_to_char(l) + std::min(col, core_.line_len_chars(l));
}

std::pair<std::size_t, std::string> Buffer::current_word_prefix(std::size_t line, std::size_t col) const {
  const std::u32string chars = line < len_lines() ? unicode::decode_utf8(core_.line_string(line)) : U"";
  const std::size_t end = std::min(col, chars.size());
  // Walks back from the column while word characters last: "foo bar" at column 6 gives start 4 and
  // "ba".
  std::size_t start = end;
  while (start > 0 && is_word_char(chars[start - 1])) --start;
  return {start, unicode::encode_utf8(std::u32string_view(chars).substr(start, end - start))};
}

rope::Chars Buffer::chars_from(std::size_t offset) const {
  return core_.chars_at(std::min(offset, len_chars()));
}

}  // namespace quorbel_widget_text_editor_core::buffer
