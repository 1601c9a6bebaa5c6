#pragma once
// Expression text into tokens, each with the byte offset where it starts. The
// lexer knows no units or functions: words are names and the parser decides
// what they mean. Number literals are exact decimals, never doubles.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "decimal/decimal.hpp"
#include "zelto_expr/error.hpp"

namespace zelto_expr::lex {

// The token kinds in their fixed order.
enum class Kind : std::uint8_t {
  Numero,       // a number literal
  Nombre,       // a word
  Mas,          // +
  Menos,        // -
  Por,          // * · × ⋅
  Entre,        // / ÷
  Potencia,     // ^
  Porcentaje,   // %
  AbreParen,    // (
  CierraParen,  // )
  Coma,         // , ;
  Igual,        // =
  Distinto,     // != <> ≠
  Menor,        // <
  MenorIgual,   // <= ≤
  Mayor,        // >
  MayorIgual,   // >= ≥
  Flecha,       // ->
};

struct Token {
  Kind kind = Kind::Numero;
  // The value of a Numero.
  decimal::Decimal numero;
  // The word of a Nombre, exactly as written.
  std::string nombre;
};

struct Marcada {
  Token token;
  // Byte offset of the token's first byte in the source text.
  std::size_t posicion = 0;
};

// The tokens in source order; the first CaracterInesperado or NumeroInvalido
// ends lexing. A blank text gives no tokens.
std::expected<std::vector<Marcada>, error::ErrorZelto> lexear(std::string_view texto);

}  // namespace zelto_expr::lex
