/*
 * Exercises units that a user defines: a unit is derived from a symbol and a value, kept in a
 * Catalogo, and then understood by the parser and the evaluator when that catalogue is handed to
 * them. The derivation table goes through derived, which turns success and failure into one line
 * of text, so both fit in the same rows. The other tests fill a catalogue with definir or
 * definir_texto and then inspect its list or calculate with it. Every test builds its own
 * catalogue, so none depends on another having run.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "helpers.hpp"
#include "tree.hpp"
#include "zelto_expr/eval.hpp"
#include "zelto_expr/parse.hpp"
#include "zelto_expr/unidad.hpp"

namespace {

using namespace zelto_test;
using zelto_expr::unidad::Aproximado;
using zelto_expr::unidad::Catalogo;
using zelto_expr::unidad::Exacto;

// The factor is printed in base units, not in the unit of the value given: 3 km gives "legua m
// 3000/1". A refused definition gives the error text instead, so a row expects either form.
std::string derived(const char* symbol, const Valor& v) {
  auto u = Unidad::derivada(symbol, v);
  if (!u) return describe(u.error());
  std::string out = u->simbolo + " " + to_string(zelto_expr::dimension::SimbolosDimension{u->dimension});
  // The factor holds one form at a time, so at most one of the two branches adds text: a fraction
  // for an exact factor, a "~" number for an approximate one.
  if (const auto* e = std::get_if<Exacto>(&u->factor.forma()))
    out += " " + to_string(e->num) + "/" + to_string(e->den);
  // std::to_string writes six decimals, which is why 6.5 is expected as "~6.500000".
  if (const auto* a = std::get_if<Aproximado>(&u->factor.forma())) out += " ~" + std::to_string(a->valor);
  return out;
}

TEST(UserUnits, DerivedFromAValue) {
  const Valor celsius = value("20", "°C");
  // Symbols are trimmed before they are judged, so " furlong " is accepted as "furlong" and " \t"
  // counts as empty. Exact and approximate values get different messages: an exact 0 m fails with
  // "más que cero", while approximate NaN, infinity and -0.0 fail with the message that also asks
  // for a finite number.
  const std::tuple<const char*, Valor, const char*> rows[] = {
      {" furlong ", value("201.168", "m"), "furlong m 201.168/1"},
      {"legua", value("3", "km"), "legua m 3000/1"},
      {"sueldo", value("1200", "EUR"), "sueldo EUR 1200/1"},
      {"vuelta", Valor::numero(ap(6.5)), "vuelta 1 ~6.500000"},
      {"", value("1", "m"), "error 9 el símbolo está vacío: "},
      {" \t", value("1", "m"), "error 9 el símbolo está vacío: "},
      {"a b", value("1", "m"), "error 9 el símbolo lleva un separador que la lengua ya usa: a b"},
      {"a\u00a0b", value("1", "m"), "error 9 el símbolo lleva un separador que la lengua ya usa: a\u00a0b"},
      {"a/b", value("1", "m"), "error 9 el símbolo lleva un separador que la lengua ya usa: a/b"},
      {"a·b", value("1", "m"), "error 9 el símbolo lleva un separador que la lengua ya usa: a·b"},
      {"a^2", value("1", "m"), "error 9 el símbolo lleva un separador que la lengua ya usa: a^2"},
      {"f(x)", value("1", "m"), "error 9 el símbolo lleva un separador que la lengua ya usa: f(x)"},
      // The separator check comes before the digit check.
      {"2 x", value("1", "m"), "error 9 el símbolo lleva un separador que la lengua ya usa: 2 x"},
      {"2x", value("1", "m"), "error 9 el símbolo empieza con un dígito: 2x"},
      {"frío", celsius, "error 9 una unidad no puede definirse con una escala de temperatura: frío"},
      {"nada", value("0", "m"), "error 9 una unidad tiene que valer más que cero: nada"},
      {"deuda", value("-1", "m"), "error 9 una unidad tiene que valer más que cero: deuda"},
      {"raro", Valor::numero(ap(NAN)),
       "error 9 una unidad tiene que valer un número finito mayor que cero: raro"},
      {"enorme", Valor::numero(ap(INFINITY)),
       "error 9 una unidad tiene que valer un número finito mayor que cero: enorme"},
      {"bajo", Valor::numero(ap(-0.0)),
       "error 9 una unidad tiene que valer un número finito mayor que cero: bajo"},
  };
  for (const auto& [symbol, v, expected] : rows) EXPECT_EQ(derived(symbol, v), expected) << symbol;
}

// The taken names include prefixed units, currencies, unit words and function names, the last in
// other letter cases too, as "Seno" shows.
TEST(UserUnits, BuiltInSymbolsAreTaken) {
  for (const char* symbol : {"km", "kPa", "USD", "sin", "Seno", "raíz", "metros"}) {
    // A fresh catalogue for each symbol makes the emptiness check below speak about this symbol
    // alone.
    Catalogo catalogo;
    auto r = catalogo.definir(symbol, value("2", "m"));
    ASSERT_FALSE(r) << symbol;
    EXPECT_EQ(describe(r.error()), std::string("error 8 ") + symbol);
    // A refusal must leave no half-made entry behind.
    EXPECT_TRUE(catalogo.unidades.empty());
  }
  Catalogo catalogo;
  // The whole symbol is compared, so "km2" does not clash with "km"; a digit is refused only at
  // the start.
  EXPECT_TRUE(catalogo.definir("km2", value("2", "m")));
  // Constants are no units and may be reused.
  EXPECT_TRUE(catalogo.definir("pi", value("3", "m")));
  EXPECT_EQ(catalogo.unidades.size(), 2u);
}

TEST(UserUnits, ARedefinitionReplacesInPlace) {
  Catalogo catalogo;
  ASSERT_TRUE(catalogo.definir("furlong", value("200", "m")));
  ASSERT_TRUE(catalogo.definir("legua", value("3", "km")));
  // The leading space is trimmed before the lookup, so this finds the first entry; otherwise the
  // list would grow to three.
  ASSERT_TRUE(catalogo.definir(" furlong", value("201.168", "m")));
  ASSERT_EQ(catalogo.unidades.size(), 2u);
  // The entry keeps index 0. Removing and appending it would put "legua" here instead.
  EXPECT_EQ(catalogo.unidades[0].simbolo, "furlong");
  EXPECT_EQ(catalogo.unidades[0].factor, (Exacto{*decimal::Decimal::parse("201.168"), decimal::Decimal(1)}));
}

TEST(UserUnits, ParsedWithTheCatalogueOnly) {
  Catalogo catalogo;
  ASSERT_TRUE(catalogo.definir("furlong", value("201.168", "m")));
  auto parsed = zelto_expr::parse::parsear_con("3 furlong", catalogo);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(tree(parsed), "3 furlong");
  EXPECT_EQ(
      describe(zelto_expr::eval::calcular_con("3 furlong en m", zelto_expr::eval::SinVariables{}, catalogo)),
      "603.504 m");
  // Without the catalogue the same word fails in two ways: after a number it is error 3 at offset
  // 2, where "furlong" begins, and as a conversion target it is error 5 with the name.
  EXPECT_EQ(tree(zelto_expr::parse::parsear("3 furlong")), "error 3 @2");
  EXPECT_EQ(tree(zelto_expr::parse::parsear("3 m en furlong")), "error 5 furlong");
}

TEST(UserUnits, DefinedFromText) {
  Catalogo catalogo;
  ASSERT_TRUE(catalogo.definir_texto("furlong", "201.168 m"));
  // The text is calculated with the units already in the catalogue, so one definition can build on
  // another: 8 * 201.168 m is 1609.344 m, or 1.609344 km.
  ASSERT_TRUE(catalogo.definir_texto("milla_vieja", "8 furlong"));
  EXPECT_EQ(describe(zelto_expr::eval::calcular_con("1 milla_vieja en km", zelto_expr::eval::SinVariables{},
                                                    catalogo)),
            "1.609344 km");

  // This copy is the reference for the comparison at the end of the test.
  const Catalogo before = catalogo;
  // The refusals come from different stages: calculating (1/0 and the unknown x), parsing ("2 +"),
  // and the checks on the finished value (-3 m and 20 °C).
  const std::pair<const char*, const char*> refused[] = {
      {"1/0", "error 19"},
      {"x + 1", "error 16 x"},
      {"2 +", "error 2 una expresión @3"},
      {"-3 m", "error 9 una unidad tiene que valer más que cero: nueva"},
      {"20 °C", "error 9 una unidad no puede definirse con una escala de temperatura: nueva"},
  };
  for (const auto& [text, expected] : refused) {
    auto r = catalogo.definir_texto("nueva", text);
    ASSERT_FALSE(r) << text;
    EXPECT_EQ(describe(r.error()), expected) << text;
  }
  auto taken = catalogo.definir_texto("km", "2 furlong");
  ASSERT_FALSE(taken);
  EXPECT_EQ(describe(taken.error()), "error 8 km");
  // Comparing the whole lists shows that no refusal added an entry or altered an earlier one.
  EXPECT_EQ(catalogo.unidades, before.unidades);
}

}  // namespace
