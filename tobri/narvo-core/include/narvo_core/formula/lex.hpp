#pragma once
// The formula tokenizer. Positions in errors are byte offsets into the text.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "decimal/decimal.hpp"
#include "narvo_core/value.hpp"

namespace narvo_core::formula::lex {

struct Token {
  enum class Kind : std::uint8_t {
    ErrorLit,  // `error`
    Number,    // `number`
    Text,      // `text`: quotes removed, doubled quotes undone
    Ident,     // `text`: as written
    Plus,
    Minus,
    Star,
    Slash,
    Caret,
    Percent,
    Amp,
    Eq,
    Ne,
    Lt,
    Le,
    Gt,
    Ge,
    LParen,
    RParen,
    Comma,
    Colon,
    Dollar,
  };

  Kind kind = Kind::Plus;
  value::SheetError error = value::SheetError::Value;
  decimal::Decimal number;
  std::string text;

  bool operator==(const Token&) const = default;
};

// The variant's name, with its payload in parentheses for the four that have
// one: ErrorLit(DivZero), Number(2.5), Text("a\"b"), Ident("x"), RParen.
std::string debug_form(const Token& token);

struct LexError {
  enum class Kind : std::uint8_t { UnterminatedString, InvalidNumber, UnexpectedChar, UnknownErrorLiteral };

  Kind kind = Kind::UnexpectedChar;
  std::size_t position = 0;
  // InvalidNumber: the number's text; UnexpectedChar: the character (UTF-8).
  std::string detail;

  bool operator==(const LexError&) const = default;
};

// "unterminated string literal starting at position 0", ...
std::string to_string(const LexError& error);

// Skips only space, tab, line feed, form feed and carriage return.
std::expected<std::vector<Token>, LexError> tokenize(std::string_view text);

}  // namespace narvo_core::formula::lex
