/*
 * Turns formula text into a flat list of tokens, or into the first error met. tokenize() builds a
 * Lexer over the text, and its run() loop skips blanks and lets next() pick a scanner from the
 * character at pos_. A scanner that succeeds leaves pos_ just past the token it took, which is
 * what moves the loop on. Positions are byte offsets, and the Lexer only views the text, so the
 * text must stay alive until tokenize() returns. debug_form() and to_string() turn tokens and
 * errors into text for messages.
 */
#include <array>
#include <utility>

#include "narvo_core/formula/lex.hpp"
#include "unicode/unicode.hpp"

namespace narvo_core::formula::lex {

using value::SheetError;

namespace {

// debug_form() indexes this table with the numeric value of Token::Kind, so the names must stand
// in the enum's order and a new kind needs its entry at the matching place.
constexpr std::string_view KIND_NAMES[] = {
    "ErrorLit", "Number", "Text", "Ident", "Plus", "Minus", "Star",   "Slash",  "Caret", "Percent", "Amp",
    "Eq",       "Ne",     "Lt",   "Le",    "Gt",   "Ge",    "LParen", "RParen", "Comma", "Colon",   "Dollar",
};

// Compared as prefixes in this order.
constexpr std::pair<std::string_view, SheetError> ERROR_LITERALS[] = {
    {"#DIV/0!", SheetError::DivZero}, {"#VALUE!", SheetError::Value},      {"#NAME?", SheetError::Name},
    {"#REF!", SheetError::Ref},       {"#NUM!", SheetError::Num},          {"#CYCLE!", SheetError::Cycle},
    {"#PARSE!", SheetError::Parse},   {"#N/A", SheetError::NotApplicable},
};

// Walks code points rather than bytes, so a control character beyond ASCII, such as U+0085, is
// escaped while other multi-byte characters are copied whole. The loop has no increment of its
// own: decode_next() moves i forward.
std::string quoted_debug(std::string_view text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size();) {
    const char32_t c = unicode::decode_next(text, i);
    switch (c) {
      case U'"':
        out += "\\\"";
        break;
      case U'\\':
        out += "\\\\";
        break;
      case U'\n':
        out += "\\n";
        break;
      case U'\r':
        out += "\\r";
        break;
      case U'\t':
        out += "\\t";
        break;
      case U'\0':
        out += "\\0";
        break;
      default:
        if (c < 0x20 || c == 0x7f || (c >= 0x80 && c < 0xa0)) {
          constexpr char HEX[] = "0123456789abcdef";
          out += "\\u{";
          if (c >= 0x10) out.push_back(HEX[c >> 4]);
          out.push_back(HEX[c & 0xf]);
          out += "}";
        } else {
          unicode::append_utf8(out, c);
        }
    }
  }
  out += "\"";
  return out;
}

Token token_of(Token::Kind kind) {
  Token token;
  token.kind = kind;
  return token;
}

bool is_ascii_digit(char c) {
  return c >= '0' && c <= '9';
}

// These five ASCII characters are the only blanks. A no-break space is not among them, so it
// reaches punctuation() and fails as UnexpectedChar.
bool is_skipped(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

bool starts_identifier(char32_t c) {
  return c == U'_' || unicode::is_alphabetic(c);
}

// Number characters may continue a name but not start one: A1 is a single Ident, while 1A splits
// into a Number and an Ident.
bool continues_identifier(char32_t c) {
  return c == U'_' || unicode::is_alphabetic(c) || unicode::is_number_category(c);
}

std::unexpected<LexError> fail(LexError::Kind kind, std::size_t position, std::string detail = {}) {
  return std::unexpected(LexError{kind, position, std::move(detail)});
}

class Lexer {
 public:
  explicit Lexer(std::string_view text) : text_(text) {}

  // Blanks are skipped before the end test, so trailing blanks produce no token, and text that is
  // empty or all blanks gives an empty list. A failure discards the tokens gathered so far.
  std::expected<std::vector<Token>, LexError> run() {
    std::vector<Token> tokens;
    while (true) {
      while (pos_ < text_.size() && is_skipped(text_[pos_])) ++pos_;
      if (pos_ >= text_.size()) return tokens;
      auto token = next();
      if (!token) return std::unexpected(std::move(token).error());
      tokens.push_back(std::move(*token));
    }
  }

 private:
  std::expected<Token, LexError> next() {
    const char c = text_[pos_];
    // A dot opens a number only with a digit right after it, as in .5; a lone dot goes on to
    // punctuation() and fails as UnexpectedChar.
    if (is_ascii_digit(c) || (c == '.' && pos_ + 1 < text_.size() && is_ascii_digit(text_[pos_ + 1]))) {
      return number();
    }
    if (c == '"') return text_literal();
    if (c == '#') return error_literal();
    // From here on the character may span several bytes. It is decoded through a copy of the
    // position, so identifier() can still start at pos_ and punctuation() learns where the
    // character ends.
    std::size_t after = pos_;
    const char32_t ch = unicode::decode_next(text_, after);
    if (starts_identifier(ch)) return identifier();
    return punctuation(ch, after);
  }

  std::size_t digits_from(std::size_t at) const {
    while (at < text_.size() && is_ascii_digit(text_[at])) ++at;
    return at;
  }

  // Takes digits, then at most one dot with the digits behind it. No sign or exponent is read: 1e5
  // becomes Number 1 and Ident e5, and 1.5.2 becomes Number 1.5 and Number .2.
  std::expected<Token, LexError> number() {
    const std::size_t start = pos_;
    std::size_t end = digits_from(pos_);
    if (end < text_.size() && text_[end] == '.') end = digits_from(end + 1);
    pos_ = end;
    const std::string_view literal = text_.substr(start, end - start);
    auto value = decimal::Decimal::parse(literal);
    // A literal too small for the decimal reads as 0, which it is not.
    const bool names_non_zero = literal.find_first_of("123456789") != std::string_view::npos;
    if (!value || (value->is_zero() && names_non_zero))
      return fail(LexError::Kind::InvalidNumber, start, std::string(literal));
    Token token = token_of(Token::Kind::Number);
    token.number = *value;
    return token;
  }

  // A doubled quote stands for one quote inside the text. For "a""b" the first find stops at
  // offset 2, sees a quote at 3, adds a and one quote and resumes at 4; the next find stops at 5,
  // adds b and leaves pos_ at 6.
  std::expected<Token, LexError> text_literal() {
    const std::size_t start = pos_;
    Token token = token_of(Token::Kind::Text);
    std::size_t at = pos_ + 1;
    while (true) {
      const std::size_t quote = text_.find('"', at);
      if (quote == std::string_view::npos) return fail(LexError::Kind::UnterminatedString, start);
      token.text.append(text_.substr(at, quote - at));
      if (quote + 1 < text_.size() && text_[quote + 1] == '"') {
        token.text.push_back('"');
        at = quote + 2;
        continue;
      }
      pos_ = quote + 1;
      return token;
    }
  }

  // Matching is case-sensitive and looks at the prefix only, so in #REF!x the literal ends after
  // the exclamation mark and x is read as the next token.
  std::expected<Token, LexError> error_literal() {
    const std::string_view rest = text_.substr(pos_);
    for (const auto& [literal, error] : ERROR_LITERALS) {
      if (rest.starts_with(literal)) {
        pos_ += literal.size();
        Token token = token_of(Token::Kind::ErrorLit);
        token.error = error;
        return token;
      }
    }
    return fail(LexError::Kind::UnknownErrorLiteral, pos_);
  }

  std::expected<Token, LexError> identifier() {
    const std::size_t start = pos_;
    std::size_t at = pos_;
    unicode::decode_next(text_, at);
    while (at < text_.size()) {
      std::size_t after = at;
      const char32_t c = unicode::decode_next(text_, after);
      if (continues_identifier(c)) {
        at = after;
        continue;
      }
      // A "." joins two names (Foo.Bar) only when a letter follows it.
      if (c == U'.' && after < text_.size()) {
        // The letter is only peeked at: `at` moves just past the dot and the next round takes the
        // letter. In A.1 the dot stays behind and opens the number .1.
        std::size_t beyond = after;
        if (unicode::is_alphabetic(unicode::decode_next(text_, beyond))) {
          at = after;
          continue;
        }
      }
      break;
    }
    pos_ = at;
    Token token = token_of(Token::Kind::Ident);
    token.text = std::string(text_.substr(start, at - start));
    return token;
  }

  std::expected<Token, LexError> punctuation(char32_t c, std::size_t after) {
    const std::size_t start = pos_;
    // Holds `after` by reference, so the two-character operators can advance it first and have
    // pos_ land past both characters.
    auto one = [&](Token::Kind kind) {
      pos_ = after;
      return token_of(kind);
    };
    const bool next_is_eq = after < text_.size() && text_[after] == '=';
    switch (c) {
      case U'+':
        return one(Token::Kind::Plus);
      case U'-':
        return one(Token::Kind::Minus);
      case U'*':
        return one(Token::Kind::Star);
      case U'/':
        return one(Token::Kind::Slash);
      case U'^':
        return one(Token::Kind::Caret);
      case U'%':
        return one(Token::Kind::Percent);
      case U'&':
        return one(Token::Kind::Amp);
      case U'=':
        return one(Token::Kind::Eq);
      case U'(':
        return one(Token::Kind::LParen);
      case U')':
        return one(Token::Kind::RParen);
      case U',':
        return one(Token::Kind::Comma);
      case U':':
        return one(Token::Kind::Colon);
      case U'$':
        return one(Token::Kind::Dollar);
      case U'<':
        if (after < text_.size() && text_[after] == '>') {
          ++after;
          return one(Token::Kind::Ne);
        }
        if (next_is_eq) {
          ++after;
          return one(Token::Kind::Le);
        }
        return one(Token::Kind::Lt);
      case U'>':
        if (next_is_eq) {
          ++after;
          return one(Token::Kind::Ge);
        }
        return one(Token::Kind::Gt);
      default: {
        std::string shown;
        unicode::append_utf8(shown, c);
        return fail(LexError::Kind::UnexpectedChar, start, std::move(shown));
      }
    }
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

}  // namespace

std::string debug_form(const Token& token) {
  std::string out(KIND_NAMES[static_cast<std::size_t>(token.kind)]);
  switch (token.kind) {
    case Token::Kind::ErrorLit:
      return out + "(" + std::string(value::variant_name(token.error)) + ")";
    case Token::Kind::Number:
      return out + "(" + decimal::to_string(token.number) + ")";
    case Token::Kind::Text:
    case Token::Kind::Ident:
      return out + "(" + quoted_debug(token.text) + ")";
    default:
      return out;
  }
}

std::string to_string(const LexError& error) {
  const std::string at = std::to_string(error.position);
  switch (error.kind) {
    case LexError::Kind::UnterminatedString:
      return "unterminated string literal starting at position " + at;
    case LexError::Kind::InvalidNumber:
      return "invalid number `" + error.detail + "` at position " + at;
    case LexError::Kind::UnexpectedChar:
      return "unexpected character `" + error.detail + "` at position " + at;
    case LexError::Kind::UnknownErrorLiteral:
      return "unknown error literal starting at position " + at;
  }
  // Reached only when kind holds a value outside the cases above.
  return "invalid formula text";
}

std::expected<std::vector<Token>, LexError> tokenize(std::string_view text) {
  return Lexer(text).run();
}

}  // namespace narvo_core::formula::lex
