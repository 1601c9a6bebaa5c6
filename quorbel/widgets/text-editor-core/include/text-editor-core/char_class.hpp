#pragma once
// The character classes that word moves, word selection and word prefixes share.

namespace quorbel_widget_text_editor_core {

enum class CharClass {
  Word,        // Alphabetic, a number category (Nd, Nl, No), or "_"
  Newline,     // LF alone
  Whitespace,  // any other White_Space character (CR, TAB, NEL, LS, PS, ...)
  Other,       // punctuation, symbols, control characters
};

CharClass char_class(char32_t c);
bool is_word_char(char32_t c);

}  // namespace quorbel_widget_text_editor_core
