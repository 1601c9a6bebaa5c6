#pragma once
// The text of one editor. Every position counts characters: a char offset
// from the start, or a (line, column) pair. Every argument is clamped, so no
// operation fails: reads past the end give an empty line, length 0, no
// character or the last valid position; writes past the end insert at the end
// or remove nothing. Lines break at LF, VT, FF, CR, CR LF, NEL, LS and PS;
// a line's text includes its break, and its length leaves out a final LF only.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "text-editor-core/nucleo.hpp"
#include "text-editor-core/pos.hpp"

namespace quorbel_widget_text_editor_core::buffer {

class Buffer {
 public:
  Buffer() = default;
  static Buffer from_str(std::string_view text);

  // Replaces the whole text.
  void set_text(std::string_view text);
  void replace_all(std::string_view text) { set_text(text); }

  std::string text() const { return core_.text(); }
  std::size_t len_chars() const { return core_.len_chars(); }
  // Breaks + 1, never less than 1.
  std::size_t len_lines() const { return core_.len_lines(); }
  bool is_empty() const { return len_chars() == 0; }

  // The line with its break; empty past the last line.
  std::string line(std::size_t line) const;
  // 0 past the last line.
  std::size_t line_len_chars(std::size_t line) const;
  std::vector<std::size_t> line_lens() const { return core_.line_lens(); }
  // The text of [min(start, len), max(that, min(end, len))).
  std::string slice(std::size_t start, std::size_t end) const;
  std::optional<char32_t> char_at(std::size_t offset) const;

  // Inserts at min(offset, len).
  void insert(std::size_t offset, std::string_view text);
  // Removes [start, min(end, len)) when that is not empty ("delete" is a keyword).
  void delete_range(std::size_t start, std::size_t end);

  // Byte offset of min(offset, len), in the UTF-8 text.
  std::size_t char_to_byte(std::size_t offset) const;
  std::size_t char_to_line(std::size_t offset) const;
  // Byte offset of the start of min(line, len_lines); len_lines gives the byte length.
  std::size_t line_to_byte(std::size_t line) const;
  // Char offset of the start of min(line, len_lines); len_lines gives len_chars.
  std::size_t line_to_char(std::size_t line) const;

  Pos offset_to_pos(std::size_t offset) const;
  // Clamps the line to the last, then the column to that line's length.
  std::size_t pos_to_offset(std::size_t line, std::size_t col) const;
  std::size_t pos_to_offset(Pos p) const { return pos_to_offset(p.line, p.col); }
  // (start column, text) of the run of word characters ending at the column.
  std::pair<std::size_t, std::string> current_word_prefix(std::size_t line, std::size_t col) const;

  // Reads characters forward or backward from min(offset, len); valid until
  // the buffer changes.
  rope::Chars chars_from(std::size_t offset) const;

 private:
  nucleo::Nucleo core_;
};

}  // namespace quorbel_widget_text_editor_core::buffer
