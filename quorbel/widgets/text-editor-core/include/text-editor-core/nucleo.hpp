#pragma once
// The buffer's core: the rope, called directly. Indices are taken as they come
// and must be in range (the rope stops the program otherwise); `Buffer` clamps
// before it calls in.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "rope/rope.hpp"

namespace quorbel_widget_text_editor_core::buffer::nucleo {

class Nucleo {
 public:
  Nucleo() = default;
  static Nucleo from_str(std::string_view text);

  std::string text() const { return rope_.to_string(); }
  std::size_t len_chars() const { return rope_.len_chars(); }
  std::size_t len_lines() const { return rope_.len_lines(); }
  // The line with its break.
  std::string line_string(std::size_t line) const { return rope_.line(line); }
  // Characters of the line less a final LF (a CR, or any other break, counts).
  std::size_t line_len_chars(std::size_t line) const;
  std::vector<std::size_t> line_lens() const;
  std::string slice(std::size_t start, std::size_t end) const { return rope_.slice(start, end); }
  void insert(std::size_t offset, std::string_view text) { rope_.insert(offset, text); }
  void remove(std::size_t start, std::size_t end) { rope_.remove(start, end); }
  char32_t char_at(std::size_t offset) const { return rope_.char_at(offset); }
  std::size_t char_to_byte(std::size_t offset) const { return rope_.char_to_byte(offset); }
  std::size_t char_to_line(std::size_t offset) const { return rope_.char_to_line(offset); }
  std::size_t line_to_byte(std::size_t line) const { return rope_.line_to_byte(line); }
  std::size_t line_to_char(std::size_t line) const { return rope_.line_to_char(line); }
  rope::Chars chars_at(std::size_t offset) const { return rope_.chars_at(offset); }

 private:
  explicit Nucleo(rope::Rope r) : rope_(std::move(r)) {}
  rope::Rope rope_;
};

}  // namespace quorbel_widget_text_editor_core::buffer::nucleo
