/*
 * Checks a quantity type's arithmetic, unit display, comparison and compact encoding against
 * literal expectations. Most cases are table rows: an operation builds a result, describe turns it
 * into text, and that text is compared with the expected string. Values and failures become text
 * alike, so one table holds both, a failure reading as its number followed by the units and
 * operation involved. The tests share no state and can run in any order.
 */
#include "zelto_expr/valor.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "helpers.hpp"

namespace {

using namespace zelto_test;
using zelto_expr::valor::Resultado;

// Operand order matters: USD plus metres gives error 15, metres plus USD gives error 10. A
// currency in the divisor leaves no trace in the unit, so 10 / 2 USD is 5, and 2 USD to the power
// -1 stays in USD. Rates reduce to seconds: 10 USD / 4 h is 10 / 14400, about 0.00069444 USD/s.
TEST(Valor, DimensionAndCurrencyRulesOfTheOperators) {
  struct Row {
    Resultado got;
    std::string expected;
  };
  // An exponent of 64 is accepted, but squaring or self-multiplying makes 128, and m^-100 divided
  // by this makes -164; both end in error 21.
  const Valor m64 = value("1", "m^64");
  const Row rows[] = {
      {value("2", "m").suma(value("3", "s")), "error 10 m s sumar"},
      {value("2", "m").resta(value("3", "s")), "error 10 m s restar"},
      {value("5", "USD").suma(value("3", "m")), "error 15 m USD"},
      {value("3", "m").suma(value("5", "USD")), "error 10 m USD sumar"},
      {value("5", "USD").suma(value("3", "EUR")), "error 14 USD EUR"},
      {value("5", "USD").suma(value("3")), "error 10 USD 1 sumar"},
      {value("5", "USD/h").suma(value("3", "EUR/h")), "error 10 USD/s EUR/s sumar"},
      {value("5", "USD").mult(value("2", "USD")), "error 14 USD USD"},
      {value("10", "USD").div(value("2", "USD")), "5"},
      {value("10", "USD").div(value("2", "EUR")), "error 14 USD EUR"},
      {value("10").div(value("2", "USD")), "5"},
      {value("1").div(value("2", "USD")), "0.5"},
      {value("2", "USD").pow(value("-1")), "0.5 USD"},
      {value("2", "USD").pow(value("0")), "1"},
      {value("10", "USD").div(value("4", "h")), "≈0.0006944444 USD/s"},
      {value("10", "USD").mult(value("2", "m")), "20 USD·m"},
      {value("2", "m").pow(value("0.5")), "error 11 m"},
      {value("4", "m^2").pow(value("0.5")), "error 11 m^2"},
      {value("2").pow(value("3", "m")), "error 12 m"},
      {value("2", "m").pow(value("0")), "1"},
      {value("2", "m").pow(Valor::numero(ap(3.0))), "8 m^3"},
      {value("4").pow(value("0.5")), "≈2"},
      {m64.pow(value("2")), "error 21"},
      {m64.mult(m64), "error 21"},
      {value("1", "m^-100").div(m64), "error 21"},
      {value("1").div(value("0", "m")), "error 19"},
  };
  for (const auto& r : rows) EXPECT_EQ(describe(r.got), r.expected);
}

// Sums keep the left unit, and a dimensionless factor or divisor, radians included, leaves the
// other unit in place. Combining two dimensioned values falls back to base units: 2 km by 3 m is
// 2000 * 3 = 6000 m^2.
TEST(Valor, PresentationUnitFollowsTheLeftOperand) {
  const std::pair<Resultado, const char*> rows[] = {
      {value("1", "km").suma(value("500", "m")), "1.5 km"},
      {value("500", "m").suma(value("1", "km")), "1500 m"},
      {value("3").mult(value("2", "km")), "6 km"},
      {value("2", "km").mult(value("3")), "6 km"},
      {value("2", "km").mult(value("3", "m")), "6000 m^2"},
      {value("2", "km").div(value("2")), "1 km"},
      {value("2", "km").div(value("2", "s")), "1000 m/s"},
      {value("2", "km").div(value("2", "rad")), "1 km"},
      {value("3", "km").pow(value("2")), "9000000 m^2"},
      {value("1500", "m").presentar_en(unit("km")), "1.5 km"},
      {value("1.5", "km").presentar_en(unit("metros")), "1500 m"},
      {value("1", "m").presentar_en(unit("s")), "error 7 m s"},
      {value("1", "USD").presentar_en(unit("EUR")), "error 7 USD EUR"},
      {value("9.81", "m/s^2").presentar_en(unit("")), "error 7 m/s^2 1"},
  };
  for (const auto& [got, expected] : rows) EXPECT_EQ(describe(got), expected);
  EXPECT_EQ(value("2", "km").neg().rotulo(), "-2 km");
  // Negating zero must not produce a minus sign.
  EXPECT_EQ(value("0").neg().rotulo(), "0");
  EXPECT_TRUE(value("1", "km").suma(value("500", "m"))->presentacion);
  // The sum is in metres, the base unit, so no presentation unit is stored.
  EXPECT_FALSE(value("500", "m").suma(value("1", "km"))->presentacion);
}

TEST(Valor, DisplayAndLabel) {
  // 10^28 m does not fit in nanometres: the metres show, marked approximate.
  const Valor huge = *value("10000000000000000000000000000", "m").presentar_en(unit("nm"));
  // The ≈ mark shows that the printed number is not exact, as with 90 °, whose radian magnitude
  // involves pi, or 1/3.
  const std::pair<Valor, const char*> rows[] = {
      {value("3"), "3"},
      {value("2", "km"), "2 km"},
      {value("9.81", "m/s^2"), "9.81 m/s^2"},
      {value("9.81", "N/kg"), "9.81 N/kg"},
      {*value("9.81", "m").div(value("1", "s^2")), "9.81 m/s^2"},
      {value("10", "USD"), "10 USD"},
      {value("-5", "°C"), "-5 °C"},
      {value("212", "°F"), "212 °F"},
      {value("90", "°"), "≈90 °"},
      {value("2", "m^x"), "2 m^x"},
      {Valor::numero(ex("1").div(ex("3")).value()), "≈0.3333333333"},
      {huge, "≈10000000000000000000000000000 m"},
  };
  for (const auto& [v, label] : rows) EXPECT_EQ(v.rotulo(), label);
  // to_string gives the same number without the ≈ that rotulo adds.
  EXPECT_EQ(to_string(huge), "10000000000000000000000000000 m");
  EXPECT_EQ(to_string(value("90", "°")), "90 °");
  EXPECT_FALSE(huge.se_muestra_exacto());
  EXPECT_FALSE(huge.en_presentacion());
  EXPECT_TRUE(value("212", "°F").se_muestra_exacto());
  // 0 °F is 459.67 * 5/9 = 255.372... K, a decimal that never ends, whereas 212 °F is exactly
  // 373.15 K.
  EXPECT_FALSE(value("0", "°F").se_muestra_exacto());
  EXPECT_EQ(value("212", "°F").magnitud, ex("373.15"));
  EXPECT_EQ(value("212", "°F").en_presentacion(), ex("212"));
}

// comparar orders by magnitude across units, while == also looks at the presentation unit and at
// whether the number is exact. So 1 km and 1000 m are equivalent yet unequal.
TEST(Valor, ComparisonAndEquality) {
  EXPECT_EQ(value("1", "km").comparar(value("1000", "m")), std::weak_ordering::equivalent);
  EXPECT_EQ(value("1", "mi").comparar(value("1", "km")), std::weak_ordering::greater);
  EXPECT_EQ(value("2").comparar(Valor::numero(ap(2.0))), std::weak_ordering::equivalent);
  EXPECT_EQ(describe(value("1", "m").comparar(value("1", "s")).error()), "error 10 m s comparar");
  // std::weak_ordering has no unordered result, so NaN has to come back as an error.
  EXPECT_EQ(describe(Valor::numero(ap(NAN)).comparar(value("1")).error()), "error 21");
  EXPECT_NE(value("1", "km"), value("1000", "m"));
  EXPECT_EQ(value("1", "km"), value("1", "kilómetros"));
  EXPECT_NE(value("2"), Valor::numero(ap(2.0)));
  EXPECT_NE(value("1", "m"), value("1", "s"));
}

// The number passed beside the function name reappears in the error text after the unit.
TEST(Valor, DemandsOnDimensions) {
  EXPECT_EQ(value("2", "rad").exigir_adimensional("sin", 1), ex("2"));
  EXPECT_EQ(describe(value("2", "m").exigir_adimensional("sin", 1).error()), "error 13 m 1 sin");
  EXPECT_EQ(describe(value("2", "USD").exigir_adimensional("log", 2).error()), "error 13 USD 2 log");
  EXPECT_TRUE(value("1", "km").exigir_misma_dimension(value("1", "mi"), "sumar"));
}

TEST(Valor, StoredFormKeepsThePresentationUnit) {
  for (const Valor& v :
       {value("36", "km/h"), value("2", "km"), value("5"), value("-5", "°C"), value("90", "°")}) {
    auto back = compact::decode_compact<Valor>(compact::encode_compact(v));
    // Stops here on a failed decode, since the next line dereferences the result.
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, v);
  }
  // Magnitude 2 exact, metres, no currency, no presentation unit.
  const compact::Bytes two_metres = {0x00, 0x01, '2', 1, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x00};
  // Pins the exact bytes; the round trip above would still pass if encoder and decoder changed
  // together.
  EXPECT_EQ(compact::encode_compact(value("2", "m")), two_metres);
}

}  // namespace
