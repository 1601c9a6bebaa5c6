/*
 * Builds a text buffer on a rope and measures its lines in characters, one at a time through the
 * rope's index or all in a single pass over its chunks. Both leave a final LF out of the length
 * but count other line breaks, so "ab\r\n" measures 3.
 */
#include "text-editor-core/nucleo.hpp"

#include "unicode/unicode.hpp"

namespace quorbel_widget_text_editor_core::buffer::nucleo {

Nucleo Nucleo::from_str(std::string_view text) {
  return Nucleo(rope::Rope(text));
}

std::size_t Nucleo::line_len_chars(std::size_t line) const {
  const std::size_t start = rope_.line_to_char(line);
  const std::size_t end = rope_.line_to_char(line + 1);
  return end > start && rope_.char_at(end - 1) == U'\n' ? end - start - 1 : end - start;
}

std::vector<std::size_t> Nucleo::line_lens() const {
  std::vector<std::size_t> lens;
  lens.reserve(rope_.len_lines());
  std::size_t len = 0;
  // Declared outside the callback so that a CR ending one chunk still pairs with an LF opening the
  // next.
  bool after_cr = false;  // a CR ends its line unless an LF follows
  rope_.for_each_chunk([&](std::string_view chunk) {
    for (std::size_t pos = 0; pos < chunk.size();) {
      const char32_t c = unicode::decode_next(chunk, pos);
      if (after_cr) {
        after_cr = false;
        if (c == U'\n') {
          lens.push_back(len);
          len = 0;
          continue;
        }
        lens.push_back(len);
        len = 0;
      }
      switch (c) {
        case U'\n':
          lens.push_back(len);
          len = 0;
          break;
        case U'\r':
          ++len;
          after_cr = true;
          break;
        case U'\v':
        case U'\f':
        case U'\u0085':
        case U'\u2028':
        case U'\u2029':
          lens.push_back(len + 1);
          len = 0;
          break;
        default:
          ++len;
      }
    }
  });
  if (after_cr) {
    lens.push_back(len);
    len = 0;
  }
  // The text after the last break is a line even when empty: "a\n" gives 1 and 0, and an empty
  // text gives a single 0.
  lens.push_back(len);
  return lens;
}

}  // namespace quorbel_widget_text_editor_core::buffer::nucleo
