/*
 * Checks lexear by flattening its marks into one line of text and comparing that line with tables.
 * A failed run yields the error's description instead, so good and bad inputs are tested through
 * the same helper. Offsets count bytes, not characters, which is why they jump after a symbol such
 * as "×" or a wide space.
 */
#include "zelto_expr/lex.hpp"

#include <gtest/gtest.h>

#include <array>

#include "helpers.hpp"

namespace {

using zelto_expr::lex::Kind;
using zelto_expr::lex::lexear;

// Indexed by the numeric value of Kind, so the names must stay in the enum's order.
constexpr std::array<const char*, 18> KINDS = {
    "Numero",   "Nombre",     "Mas",        "Menos",       "Por",        "Entre",
    "Potencia", "Porcentaje", "AbreParen",  "CierraParen", "Coma",       "Igual",
    "Distinto", "Menor",      "MenorIgual", "Mayor",       "MayorIgual", "Flecha"};

// "Numero:0.0325@0 Nombre:x@8", or the error.
std::string tokens(std::string_view text) {
  auto marcas = lexear(text);
  if (!marcas) return zelto_test::describe(marcas.error());
  std::string out;
  for (const auto& m : *marcas) {
    if (!out.empty()) out += " ";
    out += KINDS[static_cast<std::size_t>(m.token.kind)];
    // Normalizing drops trailing zeros, so the rows compare the number's value and not its scale.
    if (m.token.kind == Kind::Numero) out += ":" + to_string(m.token.numero.normalized());
    if (m.token.kind == Kind::Nombre) out += ":" + m.token.nombre;
    out += "@" + std::to_string(m.posicion);
  }
  return out;
}

TEST(Lexer, TokensAndOffsets) {
  // In "a·b×c" the "·" fills bytes 1 and 2, so b is at 3 and, by the same count, c at 6. An "e"
  // without digits after it is no exponent: "2e+x" gives 2, e, plus and x. A second point starts a
  // new number, so "1.5.2" reads as 1.5 and 0.2.
  const std::pair<const char*, const char*> rows[] = {
      {"", ""},
      {" \t\n", ""},
      {"3.25e-2", "Numero:0.0325@0"},
      {"2E+3", "Numero:2000@0"},
      {"5 %", "Numero:5@0 Porcentaje@2"},
      {"a·b×c÷d⋅e", "Nombre:a@0 Por@1 Nombre:b@3 Por@4 Nombre:c@6 Entre@7 Nombre:d@9 Por@10 Nombre:e@13"},
      {"x -> km", "Nombre:x@0 Flecha@2 Nombre:km@5"},
      {"x - > km", "Nombre:x@0 Menos@2 Mayor@4 Nombre:km@6"},
      {"a <> b ≠ c != d", "Nombre:a@0 Distinto@2 Nombre:b@5 Distinto@7 Nombre:c@11 Distinto@13 Nombre:d@16"},
      {"<= ≤ >= ≥ < > ==",
       "MenorIgual@0 MenorIgual@3 MayorIgual@7 MayorIgual@10 Menor@14 Mayor@16 Igual@18 Igual@19"},
      {"1,5", "Numero:1@0 Coma@1 Numero:5@2"},
      {"f(1;2)^3", "Nombre:f@0 AbreParen@1 Numero:1@2 Coma@3 Numero:2@4 CierraParen@5 Potencia@6 Numero:3@7"},
      {"1.5.2", "Numero:1.5@0 Numero:0.2@3"},
      {".5", "Numero:0.5@0"},
      {"2e", "Numero:2@0 Nombre:e@1"},
      {"2e+x", "Numero:2@0 Nombre:e@1 Mas@2 Nombre:x@3"},
      {"2m", "Numero:2@0 Nombre:m@1"},
      {"1.5e3.5", "Numero:1500@0 Numero:0.5@5"},
      {"°C µs x2 _tmp Ωñ", "Nombre:°C@0 Nombre:µs@4 Nombre:x2@8 Nombre:_tmp@11 Nombre:Ωñ@16"},
      {"µ +", "Nombre:µ@0 Mas@3"},
      {"1\t+\u00a02", "Numero:1@0 Mas@2 Numero:2@5"},
      {"1\u3000-\u20092", "Numero:1@0 Menos@4 Numero:2@8"},
      // Words are kept as written.
      {"Sin SIN", "Nombre:Sin@0 Nombre:SIN@4"},
  };
  for (const auto& [text, expected] : rows) EXPECT_EQ(tokens(text), expected) << text;
}

TEST(Lexer, ErrorsStopAtTheFirstBadCharacter) {
  // Tokens read before the error are dropped from the result. A byte that is not valid UTF-8 is
  // reported as U+FFFD, and a refused number carries its text as written and the offset where it
  // starts.
  const std::pair<const char*, const char*> rows[] = {
      {"!x", "error 0 ! @0"},
      {"1 !", "error 0 ! @2"},
      {".", "error 0 . @0"},
      {"1 . 2", "error 0 . @2"},
      {"a & b", "error 0 & @2"},
      {"x ∑ y", "error 0 ∑ @2"},
      {"x # (", "error 0 # @2"},
      {"x\xff", "error 0 \xEF\xBF\xBD @1"},
      // Beyond the decimal's range.
      {"1 + 99999999999999999999999999999", "error 1 99999999999999999999999999999 @4"},
      {"1e40", "error 1 1e40 @0"},
      // Non-zero, yet only 0 could hold it: x*1e-30 must not plot as 0.
      {"x*1e-30", "error 1 1e-30 @2"},
      {"0.00000000000000000000000000000001", "error 1 0.00000000000000000000000000000001 @0"},
  };
  for (const auto& [text, expected] : rows) EXPECT_EQ(tokens(text), expected) << text;
}

TEST(Lexer, ZeroLiteralsStayZero) {
  // A literal that is truly zero is accepted whatever its exponent, unlike 1e-30.
  EXPECT_EQ(tokens("0e-40 0.000"), "Numero:0@0 Numero:0@6");
  // One unit in the 28th place, the smallest step the decimal has.
  EXPECT_EQ(tokens("1e-28"), "Numero:0.0000000000000000000000000001@0");
}

}  // namespace
