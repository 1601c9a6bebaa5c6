/*
 * Cuts a text into tokens, each with the byte offset where it starts, which the parser uses for
 * error positions and to find the unit text after a connector. `lexear` decodes the character at
 * its position and tries blank, number, word and symbol in that order. The helpers only measure or
 * classify, and `lexear` alone moves the position. The first failure ends the run with an error
 * and no tokens; an empty or blank text gives an empty list.
 */
#include "zelto_expr/lex.hpp"

#include "unicode/unicode.hpp"

namespace zelto_expr::lex {

using decimal::Decimal;

namespace {

using Error = std::unexpected<error::ErrorZelto>;

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

bool is_ascii_letter(char32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Accepts an index past the end, so callers can look ahead without checking bounds.
bool digit_at(std::string_view text, std::size_t i) {
  return i < text.size() && is_digit(text[i]);
}

// The character at byte `pos`; `next` is set past it.
char32_t char_at(std::string_view text, std::size_t pos, std::size_t& next) {
  // Without the cast, where char is signed, the bytes of a multi-byte character would be negative
  // and pass as ASCII.
  const auto byte = static_cast<unsigned char>(text[pos]);
  if (byte < 0x80) {
    next = pos + 1;
    return byte;
  }
  next = pos;
  return unicode::decode_next(text, next);
}

bool is_blank(char32_t c) {
  if (c < 0x80) return c == ' ' || (c >= '\t' && c <= '\r');
  return unicode::is_white_space(c);
}

// "_" and "°" are not alphabetic in Unicode, so they are named outright. The first alphabetic
// character beyond ASCII is U+00AA, hence the bound before asking the table.
bool is_letter(char32_t c) {
  return is_ascii_letter(c) || c == U'_' || c == U'°' || c == U'µ' || (c > 0xA9 && unicode::is_alphabetic(c));
}

// Digits continue a word but do not start one: "m2" is one name, "2m" a number and a name.
bool continues_word(char32_t c) {
  return is_letter(c) || (c >= '0' && c <= '9');
}

// An "e" at `i` opens an exponent only before a digit, or a sign and a digit.
bool exponent_at(std::string_view text, std::size_t i) {
  if (i >= text.size() || (text[i] != 'e' && text[i] != 'E')) return false;
  if (digit_at(text, i + 1)) return true;
  return i + 1 < text.size() && (text[i + 1] == '+' || text[i + 1] == '-') && digit_at(text, i + 2);
}

// The end of the literal starting at `start`.
std::size_t literal_end(std::string_view text, std::size_t start) {
  std::size_t i = start;
  // Each is accepted once, and no point after an exponent: "1.2.3" reads as 1.2 and .3, "1e2.5" as
  // 1e2 and .5.
  bool point = false;
  bool exponent = false;
  while (i < text.size()) {
    if (is_digit(text[i])) {
      ++i;
    } else if (text[i] == '.' && !point && !exponent) {
      point = true;
      ++i;
    } else if (!exponent && exponent_at(text, i)) {
      exponent = true;
      // Steps over "e" or "e-" and leaves the digits to the loop; `exponent_at` has already
      // checked that they exist. In "1.5e-3m" the literal ends at byte 6, before "m".
      i += is_digit(text[i + 1]) ? 1 : 2;
    } else {
      break;
    }
  }
  return i;
}

// Whether the digits before any exponent name a value other than zero.
bool names_nonzero(std::string_view literal) {
  for (char c : literal) {
    // The digits of an exponent do not count: "0e5" is a true zero.
    if (c == 'e' || c == 'E') return false;
    if (c >= '1' && c <= '9') return true;
  }
  return false;
}

// `start` serves only to place the error. A scientific literal that the first parser refuses still
// gets a try with the plain one.
std::expected<Decimal, error::ErrorZelto> literal_value(std::string_view literal, std::size_t start) {
  std::optional<Decimal> value;
  if (literal.find_first_of("eE") != std::string_view::npos) value = Decimal::parse_scientific(literal);
  if (!value) value = Decimal::parse(literal);
  // A tiny literal the decimal can only hold as 0 would make x*1e-30 exactly 0.
  if (!value || (value->is_zero() && names_nonzero(literal))) {
    return Error(error::NumeroInvalido{start, std::string(literal)});
  }
  return *value;
}

// `length` counts bytes, since the caller adds it to its position; signs beyond ASCII pass on the
// width they were decoded with.
struct Symbol {
  Kind kind;
  std::size_t length;
};

// The symbol token at byte `pos` whose first character is `c`; none when `c` starts none.
std::optional<Symbol> symbol_at(std::string_view text, std::size_t pos, char32_t c, std::size_t width) {
  // The '\0' stands for the end of the text and matches none of the second characters tested
  // below.
  const char after = pos + 1 < text.size() ? text[pos + 1] : '\0';
  switch (c) {
    case '+':
      return Symbol{Kind::Mas, 1};
    case '-':
      return after == '>' ? Symbol{Kind::Flecha, 2} : Symbol{Kind::Menos, 1};
    case '*':
      return Symbol{Kind::Por, 1};
    case '/':
      return Symbol{Kind::Entre, 1};
    case '^':
      return Symbol{Kind::Potencia, 1};
    case '%':
      return Symbol{Kind::Porcentaje, 1};
    case '(':
      return Symbol{Kind::AbreParen, 1};
    case ')':
      return Symbol{Kind::CierraParen, 1};
    case ',':
    case ';':
      return Symbol{Kind::Coma, 1};
    case '=':
      return Symbol{Kind::Igual, 1};
    case '!':
      if (after == '=') return Symbol{Kind::Distinto, 2};
      // A lone "!" starts no token, so `lexear` reports it as CaracterInesperado.
      return std::nullopt;
    case '<':
      if (after == '>') return Symbol{Kind::Distinto, 2};
      if (after == '=') return Symbol{Kind::MenorIgual, 2};
      return Symbol{Kind::Menor, 1};
    case '>':
      return after == '=' ? Symbol{Kind::MayorIgual, 2} : Symbol{Kind::Mayor, 1};
    case U'·':
    case U'×':
    case U'⋅':
      return Symbol{Kind::Por, width};
    case U'÷':
      return Symbol{Kind::Entre, width};
    case U'≠':
      return Symbol{Kind::Distinto, width};
    case U'≤':
      return Symbol{Kind::MenorIgual, width};
    case U'≥':
      return Symbol{Kind::MayorIgual, width};
    default:
      return std::nullopt;
  }
}

}  // namespace

std::expected<std::vector<Marcada>, error::ErrorZelto> lexear(std::string_view texto) {
  std::vector<Marcada> marcas;
  std::size_t pos = 0;
  while (pos < texto.size()) {
    std::size_t next = pos;
    const char32_t c = char_at(texto, pos, next);
    if (is_blank(c)) {
      pos = next;
    } else if (is_digit(texto[pos]) || (c == '.' && digit_at(texto, pos + 1))) {
      // A leading sign is not part of the literal: "-3" gives Menos and then 3, which leaves
      // precedence to the parser.
      const std::size_t end = literal_end(texto, pos);
      auto value = literal_value(texto.substr(pos, end - pos), pos);
      if (!value) return Error(value.error());
      marcas.push_back(Marcada{Token{Kind::Numero, *value, {}}, pos});
      pos = end;
    } else if (is_letter(c)) {
      std::size_t end = next;
      while (end < texto.size()) {
        // `end` moves only once the character is known to belong to the word, so it stays on a
        // character boundary.
        std::size_t after = end;
        if (!continues_word(char_at(texto, end, after))) break;
        end = after;
      }
      marcas.push_back(Marcada{Token{Kind::Nombre, {}, std::string(texto.substr(pos, end - pos))}, pos});
      pos = end;
    } else if (auto symbol = symbol_at(texto, pos, c, next - pos)) {
      marcas.push_back(Marcada{Token{symbol->kind, {}, {}}, pos});
      pos += symbol->length;
    } else {
      return Error(error::CaracterInesperado{c, pos});
    }
  }
  return marcas;
}

}  // namespace zelto_expr::lex
