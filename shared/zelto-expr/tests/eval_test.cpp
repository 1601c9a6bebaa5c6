/*
 * Runs formulas from text to result and checks operators, conversions, temperature scales, the
 * order of evaluation and user units. calcular parses and evaluates in one call and asks a
 * Resolvedor for each variable it meets; evaluar does the second half on a tree already parsed.
 * Recording logs those requests, which makes the order of evaluation visible from outside. Results
 * and errors are compared as text through describe.
 */
#include "zelto_expr/eval.hpp"

#include <gtest/gtest.h>

#include "helpers.hpp"
#include "zelto_expr/parse.hpp"

namespace {

using namespace zelto_test;
using zelto_expr::eval::calcular;
using zelto_expr::eval::evaluar;
using zelto_expr::eval::Mapa;
using zelto_expr::eval::Resolvedor;
using zelto_expr::eval::SinVariables;

// Answers x and tiempo, and remembers every name it was asked for.
class Recording final : public Resolvedor {
 public:
  std::optional<Valor> valor(std::string_view nombre) const override {
    // Logged before the answer is chosen, so unknown names such as y appear in the list too.
    asked += std::string(nombre) + " ";
    if (nombre == "x") return value("3", "km");
    if (nombre == "tiempo") return value("2");
    return std::nullopt;
  }
  // Mutable because valor is const in the interface and still has to write here.
  mutable std::string asked;
};

TEST(Evaluator, Values) {
  // The power binds tighter than the sign, so -2^2 is -4, and it groups from the right: 2^3^2 is
  // 2^9 = 512. A % with an operand after it is a remainder, and with none it divides by 100. In "x
  // km en m" the x is already 3 km, so the product is an area and cannot become metres.
  const std::pair<const char*, const char*> rows[] = {
      {"-2^2", "-4"},
      {"2^3^2", "512"},
      {"3.25e-2 * 4", "0.13"},
      {"50 %", "0.5"},
      {"50 % de 8", "4"},
      {"7 % 2", "1"},
      {"7 % 3", "1"},
      {"7 %", "0.07"},
      {"20 km %", "0.2 km"},
      {"3 km en m", "3000 m"},
      {"3 km -> m", "3000 m"},
      {"3 km a m", "3000 m"},
      {"(1 km + 1 m) en m", "1001 m"},
      {"5 km en s", "error 7 m s"},
      {"-(3 km)", "-3 km"},
      {"-x", "-3 km"},
      {"+x", "3 km"},
      {"x km en m", "error 7 m^2 m"},
      {"5 km / tiempo", "2.5 km"},
      {"2 < 3", "1"},
      {"3 <= 2", "0"},
      {"2 m = 200 cm", "1"},
      {"2 m != 200 cm", "0"},
      {"1 km > 2 s", "error 10 m s comparar"},
      {"1 km >= 999 m", "1"},
      {"max(2, 7, 3) - min(4; 5)", "3"},
      {"sqrt(16) m", "4 m"},
      {"1/0 + y", "error 19"},
      {"y + 1/0", "error 16 y"},
      {"max(1/0, y)", "error 19"},
      {"7 % 0", "error 19"},
      {"sin(1, 2)", "error 18 2 1 sin"},
  };
  for (const auto& [text, expected] : rows) {
    Recording vars;
    EXPECT_EQ(describe(calcular(text, vars)), expected) << text;
  }
}

// A sign written before a temperature, and a plain factor or divisor, apply
// to the number in its own scale (a unit after a term is a product with one
// degree), and a second temperature added or taken away counts as a difference.
TEST(Evaluator, TemperatureScalesTakeSignsAndSumsInTheirOwnUnits) {
  // 10 °C * 2 is 20 °C, or 293.15 K, and not twice 283.15 K. With 2 m the result is no longer a
  // temperature, so the absolute value counts: 283.15 * 2 = 566.3. In 10 °C + 5 °C the second term
  // adds 5 degrees, not 278.15 K.
  const std::pair<const char*, const char*> rows[] = {
      {"-40 °C", "-40 °C"},
      {"-40 °C en K", "233.15 K"},
      {"-40 °C en °F", "-40 °F"},
      {"-(-5 °C)", "5 °C"},
      {"+5 °C en K", "278.15 K"},
      {"(-40) °C", "-40 °C"},
      {"(-40) °C en °F", "-40 °F"},
      {"(2 + 3) °C", "5 °C"},
      {"sqrt(4) °F", "≈2 °F"},
      {"10 °C * 2", "20 °C"},
      {"10 °C * 2 en K", "293.15 K"},
      {"2 * 10 °C", "20 °C"},
      {"-2 * -40 °F", "≈80 °F"},
      {"10 °C / 4", "2.5 °C"},
      {"10 °C / 0", "error 19"},
      {"50 % de 10 °C", "5 °C"},
      {"10 °C %", "0.1 °C"},
      {"10 °C + 5 °C", "15 °C"},
      {"10 °C - 5 °C", "5 °C"},
      // A product that makes another dimension reads the absolute temperature.
      {"10 °C * 2 m", "566.3 m·K"},
      {"1 / (10 °C) en /K", "≈0.003531697 /K"},
      // Not a scale with an offset: a sum as ever.
      {"10 K + 5 K", "15 K"},
      {"-3 km", "-3 km"},
  };
  for (const auto& [text, expected] : rows) EXPECT_EQ(describe(calcular(text, SinVariables())), expected) << text;
}

// Left before right, and nothing after the first failure.
TEST(Evaluator, StopsAtTheFirstError) {
  // The second column lists the names requested, each followed by a space. In max(x, y, z) the
  // unknown y stops the work, so z is never asked for; 1/0 on the left stops it before any name.
  const std::pair<const char*, const char*> rows[] = {
      {"1/0 + y", ""},
      {"y + 1/0", "y "},
      {"max(1/0, y)", ""},
      {"max(x, y, z)", "x y "},
      {"x * tiempo + y", "x tiempo y "},
      {"y < x", "y "},
  };
  for (const auto& [text, asked] : rows) {
    // A new recorder for each row, or names from earlier rows would remain in the list.
    Recording vars;
    ASSERT_FALSE(calcular(text, vars)) << text;
    EXPECT_EQ(vars.asked, asked) << text;
  }
}

TEST(Evaluator, Resolvers) {
  EXPECT_EQ(describe(calcular("x + 1", SinVariables{})), "error 16 x");
  EXPECT_EQ(describe(calcular("x + 1", Mapa().con("x", value("2")))), "3");

  // A repeated name replaces the earlier value, so x is 2 here.
  Mapa twice = Mapa().con("x", value("1")).con("x", value("2"));
  EXPECT_EQ(describe(calcular("x", twice)), "2");
  // con returns a new map and leaves twice as it was, which is why y is still unknown there two
  // checks later.
  const Mapa more = twice.con("y", value("5", "m"));
  EXPECT_EQ(describe(calcular("x * y", more)), "10 m");
  EXPECT_EQ(describe(calcular("y", twice)), "error 16 y");
  // Variable names keep their letter case, unlike function names.
  EXPECT_EQ(describe(calcular("X", more)), "error 16 X");
}

TEST(Evaluator, LeavesTheTreeAsItWas) {
  const auto tree = zelto_expr::parse::parsear("x^2 en km^2");
  ASSERT_TRUE(tree);
  const auto before = *tree;
  const Mapa x = Mapa().con("x", value("1500", "m"));
  const auto first = evaluar(*tree, x);
  // 1500 m squared is 2250000 m^2, which is 2.25 km^2.
  EXPECT_EQ(describe(first), "2.25 km^2");
  // A second run over the same tree must give an equal result, so evaluating keeps nothing in the
  // tree.
  EXPECT_EQ(first, evaluar(*tree, x));
  EXPECT_EQ(*tree, before);
}

TEST(Evaluator, UserUnitsThroughTheCatalogue) {
  zelto_expr::unidad::Catalogo catalogo;
  ASSERT_TRUE(catalogo.definir("furlong", value("201.168", "m")));
  EXPECT_EQ(describe(zelto_expr::eval::calcular_con("3 furlong en m", SinVariables{}, catalogo)),
            "603.504 m");
  // The expected text is computed because 1 / 201.168 has no finite decimal form to write out.
  EXPECT_EQ(describe(zelto_expr::eval::calcular_con("1 m -> furlong", SinVariables{}, catalogo)),
            describe(value("1", "m").presentar_en(*catalogo.propia("furlong"))));
  EXPECT_EQ(describe(calcular("3 furlong en m", SinVariables{})), "error 3 @2");
}

}  // namespace
