/*
 * Sorts characters into word, newline, white space and other, deciding ASCII word characters by
 * range and the rest by Unicode properties.
 */
#include "text-editor-core/char_class.hpp"

#include "unicode/unicode.hpp"

namespace quorbel_widget_text_editor_core {

bool is_word_char(char32_t c) {
  if (c < 0x80) {
    return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9') || c == U'_';
  }
  return unicode::is_alphabetic(c) || unicode::is_number_category(c);
}

CharClass char_class(char32_t c) {
  if (is_word_char(c)) return CharClass::Word;
  // LF is itself white space, so it must be tested first to keep its own class.
  if (c == U'\n') return CharClass::Newline;
  if (unicode::is_white_space(c)) return CharClass::Whitespace;
  return CharClass::Other;
}

}  // namespace quorbel_widget_text_editor_core
