/*
 * Exercises the function library: looking up names, constants, results, errors and the helpers
 * behind them. Lookup and application are separate steps: canonico turns an alias in any letter
 * case into the canonical name, and aplicar accepts only that name. The tables run through call,
 * which writes a value or an error as text. A leading "≈" marks an approximate number, so the
 * tables also pin which functions stay exact.
 */
#include "zelto_expr/escalar.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "helpers.hpp"

namespace {

using namespace zelto_test;
using zelto_expr::escalar::aplicar;

// The text shortens approximate numbers, so tests that need all digits compare magnitud instead.
std::string call(const char* name, std::vector<Valor> args) {
  return describe(aplicar(name, args));
}

TEST(Escalar, NamesResolveAfterLowerCasing) {
  // "RAÍZ" and "MÁXIMO" need lower casing that also covers accented letters; an ASCII-only version
  // would not find them.
  const std::pair<const char*, const char*> rows[] = {
      {"SIN", "sin"},    {"Sen", "sin"},     {"seno", "sin"},    {"RAÍZ", "sqrt"},       {"Raiz3", "cbrt"},
      {"MÁXIMO", "max"}, {"Residuo", "mod"}, {"LOG10", "log10"}, {"round", "redondear"}, {"atan2", "atan2"},
  };
  for (const auto& [name, canonical] : rows)
    EXPECT_EQ(zelto_expr::escalar::canonico(name), canonical) << name;
  // Names must match in full: "sqr" is only the start of a name and "seno2" is an alias with a
  // tail. Constants such as "pi" are not functions either.
  for (const char* name : {"seno2", "", "e", "pi", "arcsinh", "sqr"}) {
    EXPECT_FALSE(zelto_expr::escalar::existe(name)) << name;
  }
  const auto names = zelto_expr::escalar::nombres();
  ASSERT_EQ(names.size(), 25u);
  EXPECT_EQ(names.front(), "sin");
  // The first, middle and last names pin the order of the list as well as its content.
  EXPECT_EQ(names[15], "sqrt");
  EXPECT_EQ(names.back(), "mod");
  // Resolving a canonical name gives the same name, so resolving twice does no harm.
  for (std::string_view name : names) EXPECT_EQ(zelto_expr::escalar::canonico(name), name);
  // Only canonical names are applied.
  EXPECT_EQ(call("seno", {value("0")}), "error 17 seno");
  // canonico would accept this spelling, so callers have to resolve a name before applying it. The
  // error repeats the name exactly as given.
  EXPECT_EQ(call("SIN", {value("0")}), "error 17 SIN");
  EXPECT_EQ(call("", {}), "error 17 ");
}

TEST(Escalar, Constants) {
  for (const char* name : {"pi", "PI", "Pi", "π"}) {
    ASSERT_TRUE(zelto_expr::escalar::constante(name)) << name;
    EXPECT_EQ(zelto_expr::escalar::constante(name)->magnitud, ap(3.141592653589793));
  }
  EXPECT_EQ(zelto_expr::escalar::constante("τ")->magnitud, ap(6.283185307179586));
  EXPECT_EQ(zelto_expr::escalar::constante("phi")->magnitud, ap(1.618033988749895));
  // Constants are not lower-cased like function names: "pi", "PI" and "Pi" are accepted, but "pI"
  // is not.
  for (const char* name : {"pI", "e", "TAU", "Phi", ""})
    EXPECT_FALSE(zelto_expr::escalar::constante(name)) << name;
}

// Rounding works in the unit shown, so piso of 2.7 km is 2 km while 2700 m stays as it is. Sign
// and absolute value look at the absolute temperature instead: -5 °C is 268.15 K, so signo gives 1
// and abs changes nothing. A square root answers in base units: 2.25 km^2 is 2250000 m^2, which
// gives 1500 m.
TEST(Escalar, Results) {
  struct Row {
    const char* name;
    std::vector<Valor> args;
    std::string expected;
  };
  // Exact ties round to the even digit (2.5 to 2, 3.5 to 4), but an approximate 2.5 rounds to 3. A
  // negative or fractional digit count rounds to a whole number. In min and max the first of equal
  // arguments wins and keeps its unit, so 200 cm beats 2 m. The remainder takes the sign of the
  // dividend: -7 and 3 give -1.
  const std::vector<Row> rows = {
      {"sin", {value("90", "°")}, "≈1"},
      {"cos", {value("0")}, "≈1"},
      {"log", {value("100")}, "≈2"},
      {"log", {value("8"), value("2")}, "≈3"},
      {"exp", {value("-1000")}, "≈0"},
      {"ln", {Valor::numero(ap(1.0))}, "≈0"},
      {"sqrt", {value("16", "m^2")}, "4 m"},
      {"sqrt", {value("2.25", "km^2")}, "1500 m"},
      {"sqrt", {value("2")}, "≈1.4142135624"},
      {"cbrt", {value("27")}, "≈3"},
      {"abs", {value("-3", "km")}, "3 km"},
      {"abs", {Valor::numero(ap(-2.5))}, "≈2.5"},
      {"abs", {value("-5", "°C")}, "-5 °C"},
      {"signo", {value("-2", "m")}, "-1"},
      {"signo", {value("0")}, "0"},
      {"signo", {Valor::numero(ap(NAN))}, "0"},
      {"signo", {value("-5", "°C")}, "1"},
      {"piso", {value("2.7", "km")}, "2 km"},
      {"piso", {value("2700", "m")}, "2700 m"},
      {"piso", {Valor::numero(ap(-2.5))}, "≈-3"},
      {"techo", {value("-2.5")}, "-2"},
      {"techo", {value("20.5", "°C")}, "21 °C"},
      {"redondear", {value("2.5")}, "2"},
      {"redondear", {value("3.5")}, "4"},
      {"redondear", {value("2.675"), value("2")}, "2.68"},
      {"redondear", {value("1.25"), value("-1")}, "1"},
      {"redondear", {value("1.25"), value("1.5")}, "1"},
      {"redondear", {value("1234.5678", "km"), value("2")}, "1234.57 km"},
      {"redondear", {Valor::numero(ap(2.5))}, "≈3"},
      {"redondear", {Valor::numero(ap(2.675)), Valor::numero(ap(2.0))}, "≈2.68"},
      // Scaled beyond the doubles: the number stays as it was, not NaN or infinity.
      {"redondear", {Valor::numero(ap(1.5)), value("400")}, "≈1.5"},
      {"redondear", {Valor::numero(ap(-1e300)), value("10")}, "≈" + std::string(to_string(ap(-1e300)))},
      {"min", {value("3", "m"), value("200", "cm"), value("2", "m")}, "200 cm"},
      {"max", {value("1", "km"), value("1000", "m")}, "1 km"},
      {"max", {value("1", "mi"), value("1", "km"), value("3", "ft")}, "1 mi"},
      {"min", {Valor::numero(ap(NAN))}, "≈NaN"},
      {"mod", {value("7"), value("3")}, "1"},
      {"mod", {value("-7"), value("3")}, "-1"},
      {"mod", {value("7", "km"), value("2", "km")}, "1 km"},
      {"mod", {value("1", "km"), value("300", "m")}, "0.1 km"},
      {"atan2", {value("1", "m"), value("1", "km")}, "≈0.0009999997"},
  };
  for (const Row& r : rows) EXPECT_EQ(call(r.name, r.args), r.expected) << r.name;
  auto quarter = aplicar("atan2", std::vector{value("1"), value("1")});
  ASSERT_TRUE(quarter);
  // A quarter of pi, compared on the number itself because the text would hide the last digits.
  EXPECT_EQ(quarter->magnitud, ap(0.7853981633974483));
  auto floor_km = aplicar("piso", std::vector{value("2.7", "km")});
  ASSERT_TRUE(floor_km);
  // Rounded in km to 2, yet held in metres, so the stored magnitude is 2000.
  EXPECT_EQ(floor_km->magnitud, ex("2000"));
}

// Count first, then dimensions, then domain, then the computation.
TEST(Escalar, ErrorsInCheckOrder) {
  struct Row {
    const char* name;
    std::vector<Valor> args;
    std::string expected;
  };
  // Error 18 lists the arguments given and those wanted; error 13 lists the dimension and the
  // argument's position, counted from one. Two faults in one call show the order: sin(2 m, -5)
  // reports the count, not the metres. A log with one argument fails under the name log10. NaN
  // makes min fail only when there is something to compare it with; alone it is returned, as the
  // results table shows.
  const std::vector<Row> rows = {
      {"sin", {}, "error 18 0 1 sin"},
      {"sin", {value("2", "m"), value("-5")}, "error 18 2 1 sin"},
      {"sin", {value("2", "m")}, "error 13 m 1 sin"},
      {"asin", {value("2")}, "error 20 asin"},
      {"acos", {Valor::numero(ap(NAN))}, "error 20 acos"},
      {"ln", {value("0")}, "error 20 ln"},
      {"log2", {value("-1")}, "error 20 log2"},
      {"log", {value("0")}, "error 20 log10"},
      {"log", {value("2", "USD")}, "error 13 USD 1 log"},
      {"log", {value("8"), value("1")}, "error 20 log"},
      {"log", {value("8"), value("2", "s")}, "error 13 s 2 log"},
      {"log", {value("1"), value("2"), value("3")}, "error 18 3 1 o 2 log"},
      {"log", {}, "error 18 0 1 o 2 log"},
      {"exp", {value("1000")}, "error 21"},
      {"cosh", {value("1000")}, "error 21"},
      {"sin", {Valor::numero(ap(INFINITY))}, "error 20 sin"},
      {"sqrt", {value("8", "m^3")}, "error 11 m^3"},
      {"sqrt", {value("4", "USD")}, "error 11 USD"},
      {"sqrt", {value("-4")}, "error 20 sqrt"},
      {"sqrt", {value("4"), value("4")}, "error 18 2 1 sqrt"},
      {"cbrt", {value("8", "m^3")}, "error 13 m^3 1 cbrt"},
      {"max", {}, "error 18 0 al menos 1 max"},
      {"min", {value("1", "m"), value("1", "s")}, "error 10 m s comparar"},
      {"min", {value("1"), Valor::numero(ap(NAN))}, "error 21"},
      {"mod", {value("7"), value("0")}, "error 19"},
      {"mod", {value("7", "m"), value("2", "s")}, "error 10 m s sacar el resto entre"},
      {"mod", {value("7")}, "error 18 1 2 mod"},
      {"atan2", {value("1", "m"), value("1", "s")}, "error 10 m s comparar en atan2"},
      {"atan2", {value("1", "USD"), value("1", "EUR")}, "error 10 USD EUR comparar en atan2"},
      {"atan2", {value("1")}, "error 18 1 2 atan2"},
      {"redondear", {value("2"), value("1", "m")}, "error 13 m 2 redondear"},
      {"redondear", {}, "error 18 0 1 o 2 redondear"},
      {"piso", {value("1"), value("2")}, "error 18 2 1 piso"},
  };
  for (const Row& r : rows) EXPECT_EQ(call(r.name, r.args), r.expected) << r.name;
}

TEST(Escalar, Helpers) {
  using zelto_expr::escalar::mitad_dimension;
  // Each exponent is halved, so m^2/s^4 gives m/s^2; one odd exponent is enough to refuse.
  EXPECT_EQ(mitad_dimension(unit("m^2/s^4").dimension), unit("m/s^2").dimension);
  // -128 is the lowest exponent that fits, and it halves cleanly to -64.
  EXPECT_EQ(mitad_dimension(unit("m^-128").dimension), unit("m^-64").dimension);
  EXPECT_FALSE(mitad_dimension(unit("m^2·s").dimension));
  // The exponents are all zero and would halve, so the currency needs a refusal of its own.
  EXPECT_FALSE(mitad_dimension(unit("USD").dimension));
  // An infinite result counts as overflow, error 21; NaN counts as outside the domain, error 20
  // with the function's name.
  EXPECT_EQ(describe(zelto_expr::escalar::terminado("f", -INFINITY)), "error 21");
  EXPECT_EQ(describe(zelto_expr::escalar::terminado("f", NAN)), "error 20 f");
  // The new number is read in the unit the old value is shown in: 3 becomes 3 km, not 3 m.
  EXPECT_EQ(describe(zelto_expr::escalar::rearmar(value("1", "km"), ex("3"))), "3 km");
  // The offset is put back as well, so 0 on the Celsius scale is stored as 273.15 K.
  EXPECT_EQ(zelto_expr::escalar::rearmar(value("1", "°C"), ex("0"))->magnitud, ex("273.15"));
  EXPECT_TRUE(zelto_expr::escalar::exigir("f", true));
  EXPECT_EQ(describe(zelto_expr::escalar::exigir("f", false).error()), "error 20 f");
}

}  // namespace
