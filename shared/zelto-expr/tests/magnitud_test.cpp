/*
 * Checks arithmetic on magnitudes that are held either as an exact decimal or as an approximate
 * double. The tables build each result while they are initialised, then compare it as text through
 * form, which shows whether the result stayed exact, became a double or ended in an error.
 * Separate tests cover equality against comparison, conversion to and from doubles, display and
 * the stored bytes. One test needs python3 on the machine, because it uses Python's number
 * formatting as the reference.
 */
#include "zelto_expr/magnitud.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <random>
#include <sstream>

#include "outside_tool/outside_tool.hpp"

namespace {

using decimal::Decimal;
using zelto_expr::error::Desbordamiento;
using zelto_expr::error::DivisionPorCero;
using zelto_expr::error::ErrorZelto;
using zelto_expr::error::FueraDeDominio;
using zelto_expr::magnitud::Magnitud;
using zelto_expr::magnitud::Resultado;

Magnitud ex(const char* text) {
  return Magnitud::exacta(*Decimal::parse(text));
}
Magnitud ap(double x) {
  return Magnitud::aproximada(x);
}

// "exact 2.5", "approx 0.3333333333" or the error's variant number.
std::string form(const Resultado& r) {
  // Errors are reduced to their variant index here; tests that care about the payload compare the
  // error itself.
  if (!r) return "error " + std::to_string(r.error().index());
  // The prefix matters because an exact 2 and an approximate 2 print the same digits.
  return (r->es_exacta() ? "exact " : "approx ") + to_string(*r);
}

// These three are positions in the ErrorZelto variant and must move with its order of
// alternatives.
const std::string DIV0 = "error 19";
const std::string DOMAIN = "error 20";
const std::string OVERFLOW = "error 21";

TEST(Magnitud, ArithmeticStaysExactWhileItCan) {
  struct Row {
    Resultado got;
    std::string expected;
  };
  // 1/8 ends within the decimal's places and stays exact; 1/3 does not and becomes a double. One
  // approximate operand is enough to make a sum approximate, as in 0.1 + ap(0.2). The product of
  // 1e-13 and 1e-16 lies below the 28th place and gives an exact 0. The remainder takes the sign
  // of the dividend: -7 by 3 is -1, and 7 by -3 is 1. A NaN divisor is not zero, so it gives NaN
  // and no division error.
  const Row rows[] = {
      {ex("10").div(ex("4")), "exact 2.5"},
      {ex("1").div(ex("8")), "exact 0.125"},
      {ex("1").div(ex("3")), "approx 0.3333333333"},
      {ex("2").div(ex("3")), "approx 0.6666666667"},
      {ex("2").div(ex("7")), "approx 0.2857142857"},
      // The facility rounds this quotient; the result is the quotient of the two doubles.
      {ex("1").div(ex("0.0000000000000000000000000003")), "approx " + to_string(ap(1 / 3e-28))},
      {ex("0.1").suma(ex("0.2")), "exact 0.3"},
      {ex("0.1").suma(ap(0.2)), "approx 0.3"},
      {ex("1.50").resta(ex("0.5")), "exact 1"},
      {ex("79228162514264337593543950335").suma(ex("1")), OVERFLOW},
      {ex("79228162514264337593543950335").mult(ex("2")), OVERFLOW},
      {ex("0.0000000000001").mult(ex("0.0000000000000001")), "exact 0"},
      // Exact although the check's products pass 2^127.
      {ex("0.0617283945061728394506172839").div(ex("0.5")), "exact 0.1234567890123456789012345678"},
      {ex("-0.0617283945061728394506172839").div(ex("0.5")), "exact -0.1234567890123456789012345678"},
      {ex("0.0617283945061728394506172839").div(ex("0.7")), "approx 0.0881834207"},
      {ex("0.0152415787532374345526722756").raiz(), "exact 0.12345678901234"},
      {ex("0.0152415787532374345526722757").raiz(), "approx 0.123456789"},
      {ex("1").div(ex("0.00")), DIV0},
      {ex("1").div(ap(-0.0)), DIV0},
      {ap(1).div(ex("0")), DIV0},
      {ap(1).div(ap(NAN)), "approx NaN"},
      {ap(INFINITY).suma(ex("1")), "approx inf"},
      {ex("-7").resto(ex("3")), "exact -1"},
      {ex("7").resto(ex("-3")), "exact 1"},
      {ex("7.5").resto(ap(2)), "approx 1.5"},
      {ap(-7).resto(ap(3)), "approx -1"},
      {ex("7").resto(ap(0.0)), DIV0},
      {ex("2.25").raiz(), "exact 1.5"},
      {ex("2").raiz(), "approx 1.4142135624"},
      {ex("-0").raiz(), DOMAIN},
      {ex("-4").raiz(), DOMAIN},
      {ap(-4).raiz(), DOMAIN},
  };
  for (const auto& r : rows) EXPECT_EQ(form(r.got), r.expected);
  // form hides the payload, so the name of the refused operation is checked here.
  EXPECT_EQ(ex("-4").raiz().error(), ErrorZelto(FueraDeDominio{"sqrt"}));
  auto negative_zero_root = ap(-0.0).raiz();
  ASSERT_TRUE(negative_zero_root);
  // The sign bit is read directly because to_string prints a double -0.0 as "0".
  EXPECT_TRUE(std::signbit(negative_zero_root->a_f64()));
}

TEST(Magnitud, PowersExactWhereTheyCanBe) {
  struct Row {
    Resultado got;
    std::string expected;
  };
  // An approximate exponent that holds an integer counts as one, so 2 to ap(3.0) is exactly 8. A
  // negative power goes through the positive one: 10^29 does not fit the decimal, so 10^-29 is an
  // overflow although its value is tiny. 0.5^28 needs exactly 28 places and is held in full, so
  // its reciprocal 268435456 stays exact. Zero to the power -1 is a division error for exact
  // values but infinity for doubles.
  const Row rows[] = {
      {ex("2").pow(ap(3.0)), "exact 8"},
      {ex("2").pow(ap(0.5)), "approx 1.4142135624"},
      {ex("2").pow(ex("-2")), "exact 0.25"},
      {ex("3").pow_entero(-1), "approx 0.3333333333"},
      {ex("0").pow_entero(-1), DIV0},
      {ex("0").pow_entero(0), "exact 1"},
      {ex("10").pow_entero(-29), OVERFLOW},
      {ex("2").pow_entero(-100), OVERFLOW},
      {ap(-8).pow(ex("1").div(ex("3")).value()), DOMAIN},
      {ex("-8").pow(ap(1.0 / 3.0)), DOMAIN},
      {ap(0).pow(ap(-1)), "approx inf"},
      // 0.5^88 is rounded in the decimal; its reciprocal must not look exact.
      {ex("0.5").pow_entero(-88), "approx 309485009821345068724781056"},
      {ex("0.5").pow_entero(-28), "exact 268435456"},
      // 0.1^30 rounds to zero in the decimal; the double power has the answer.
      {ex("0.1").pow_entero(-30), "approx " + to_string(ap(std::pow(0.1, -30)))},
  };
  for (const auto& r : rows) EXPECT_EQ(form(r.got), r.expected);
  EXPECT_EQ(ap(-8).pow(ap(1.0 / 3.0)).error(), ErrorZelto(FueraDeDominio{"^"}));
}

TEST(Magnitud, HugeIntegerPowersEndAtOnce) {
  const auto start = std::chrono::steady_clock::now();
  for (int paint = 0; paint < 161; ++paint) {
    // Multiplying once per unit of the exponent would take over two thousand million steps for
    // each of these powers, far beyond the time limit below; repeated squaring needs about 31
    // rounds.
    auto p = ex("1.0000000001").pow(ex("2147483647"));
    ASSERT_TRUE(p && p->es_exacta());
    EXPECT_NEAR(p->a_f64(), 1.2395499431832869, 1e-15);
  }
  // An exponent at the 32-bit limit is no integer exponent: the double power of the doubles.
  EXPECT_EQ(form(ex("1.0000000001").pow(ap(2147483647.0))),
            "approx " + to_string(ap(std::pow(1.0000000001, 2147483647.0))));
  // The smallest 32-bit integer has no positive counterpart in 32 bits, so negating the exponent
  // in that type would overflow. The exponent is even, hence 1.
  EXPECT_EQ(form(ex("-1").pow_entero(std::numeric_limits<std::int32_t>::min())), "exact 1");
  // The clock covers the whole test, so the limit also applies to the two single powers above.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

TEST(Magnitud, IntegerExponents) {
  struct Row {
    Magnitud m;
    std::optional<std::int32_t> expected;
  };
  // The two forms have different ranges. A double must lie strictly inside ±2147483647, while a
  // decimal may use the full 32-bit range including its minimum. Trailing zeros after the point do
  // not stop a decimal from being an integer, and -0.0 gives a plain 0.
  const Row rows[] = {
      {ap(2147483646.0), 2147483646},
      {ap(-2147483646.0), -2147483646},
      {ap(2147483647.0), std::nullopt},
      {ap(-2147483647.0), std::nullopt},
      {ap(2.5), std::nullopt},
      {ap(INFINITY), std::nullopt},
      {ap(NAN), std::nullopt},
      {ap(-0.0), 0},
      {ex("2147483647"), 2147483647},
      {ex("-2147483648.000"), std::numeric_limits<std::int32_t>::min()},
      {ex("2147483648"), std::nullopt},
      {ex("2.5"), std::nullopt},
      {ex("100000000000000000000"), std::nullopt},
  };
  for (const auto& r : rows) EXPECT_EQ(r.m.entero_exacto(), r.expected) << to_string(r.m);
}

TEST(Magnitud, EqualityByFormComparisonByValue) {
  // The same number in two forms is unequal under == yet equivalent under comparar, so code that
  // means "same value" has to call comparar.
  EXPECT_NE(ex("2"), ap(2.0));
  EXPECT_EQ(ex("2").comparar(ap(2.0)), std::weak_ordering::equivalent);
  EXPECT_EQ(ex("1.0"), ex("1.00"));
  EXPECT_EQ(ap(0.0), ap(-0.0));
  EXPECT_NE(ap(NAN), ap(NAN));
  EXPECT_EQ(ex("-3").comparar(ex("2")), std::weak_ordering::less);
  EXPECT_EQ(ap(3).comparar(ex("2.999")), std::weak_ordering::greater);
  // A NaN has no order against anything, which is reported as an empty optional and not as one of
  // the orderings.
  EXPECT_EQ(ap(NAN).comparar(ex("1")), std::nullopt);
}

TEST(Magnitud, DecimalsOfDoubles) {
  // The decimal shows the double's own value, cut to 28 places, and not the shortest text 0.1 that
  // would read back as the same double.
  EXPECT_EQ(decimal::to_string(*ap(0.1).a_decimal()), "0.1000000000000000055511151231");
  EXPECT_EQ(decimal::to_string(*ap(-2.5).a_decimal()), "-2.5");
  EXPECT_EQ(ap(INFINITY).a_decimal(), std::nullopt);
  EXPECT_EQ(ap(NAN).a_decimal(), std::nullopt);
  // 1e30 is finite but above the decimal's maximum, about 7.9e28, so there is no decimal for it.
  EXPECT_EQ(ap(1e30).a_decimal(), std::nullopt);
  EXPECT_EQ(ex("0.3").a_f64(), 0.3);
}

TEST(Magnitud, Display) {
  struct Row {
    Magnitud m;
    const char* text;
  };
  // A double that is not zero but would round to 0 at ten places is written in scientific form
  // with four places: 4.9e-11 gives 4.9000e-11, while 1e-10 still fits as 0.0000000001. Rounding
  // can also carry upwards, so 0.99999999999 prints as 1. Zero and NaN lose their sign; infinity
  // keeps it.
  const Row rows[] = {
      {ap(4.9e-11), "4.9000e-11"},
      {ap(3e-11), "3.0000e-11"},
      {ap(-1e-12), "-1.0000e-12"},
      {ap(5e-324), "4.9407e-324"},
      {ap(1e15), "1000000000000000"},
      {ap(1e20), "100000000000000000000"},
      {ap(123456789012.5), "123456789012.5"},
      {ap(0.1 + 0.2), "0.3"},
      {ap(3.0), "3"},
      {ap(-42.0), "-42"},
      {ap(-0.0), "0"},
      {ap(1e-10), "0.0000000001"},
      {ap(0.99999999999), "1"},
      {ap(INFINITY), "inf"},
      {ap(-INFINITY), "-inf"},
      {ap(NAN), "NaN"},
      {ap(-NAN), "NaN"},
      {ex("-0"), "0"},
      {ex("2.50"), "2.5"},
      {ex("100"), "100"},
      {ex("-0.001"), "-0.001"},
  };
  for (const auto& r : rows) EXPECT_EQ(to_string(r.m), r.text);
}

// The ten-place form is Python's '%.10f' with its trailing zeros and point trimmed.
TEST(Magnitud, TenPlacesMatchPythonsFixedFormat) {
  // A fixed seed repeats the same values on each run, so a failure can be reproduced.
  std::mt19937_64 rng(43);
  // Hand-picked cases beside the random ones: values close to a rounding boundary in the tenth
  // place, and numbers too large for a fraction.
  std::vector<double> xs = {0.5, 2.675, 1.0000000000499999, 1.00000000005, -0.00000000005, 1e16 + 2, 1e300};
  for (int i = 0; i < 300; ++i) {
    double mantissa = std::uniform_real_distribution<double>(-1, 1)(rng);
    // The exponents spread the sizes from around 1e-11, where the scientific form takes over, up
    // to about 1e18.
    xs.push_back(std::ldexp(mantissa, std::uniform_int_distribution<int>(-36, 60)(rng)));
  }
  std::string input;
  for (double x : xs) {
    char buf[64];
    // Hexadecimal floats carry every bit, so Python reads back the very same double and any
    // difference comes from the formatting alone.
    std::snprintf(buf, sizeof buf, "%a\n", x);
    input += buf;
  }
  auto run = outside_tool::run_tool(
      {"python3", "-c", "import sys\nfor l in sys.stdin: print('%.10f' % float.fromhex(l.strip()))"},
      {reinterpret_cast<const std::uint8_t*>(input.data()), input.size()});
  ASSERT_EQ(run.exit_code, 0) << "python3 is needed (Debian package python3): " << run.error;
  auto lines = outside_tool::words(run.out);
  // Python prints one word per value in input order; index i below relies on that pairing.
  ASSERT_EQ(lines.size(), xs.size());
  int fixed_path = 0;
  for (std::size_t i = 0; i < xs.size(); ++i) {
    std::string ours = to_string(ap(xs[i]));
    if (ours.find('e') != std::string::npos) continue;  // too small for ten places
    const std::string& py = lines[i];
    // Our text must be the beginning of Python's. For 3.0 ours is "3", Python's is "3.0000000000",
    // and the rest ".0000000000" may hold only zeros and one point.
    ASSERT_EQ(py.compare(0, ours.size(), ours), 0) << py << " vs " << ours;
    std::string rest = py.substr(ours.size());
    EXPECT_EQ(rest.find_first_not_of(".0"), std::string::npos) << py << " vs " << ours;
    EXPECT_LE(std::count(rest.begin(), rest.end(), '.'), 1);
    ++fixed_path;
  }
  // Values in scientific form are skipped above, so this makes sure that most of the 307 values
  // were really compared.
  EXPECT_GT(fixed_path, 200);
}

TEST(Magnitud, StoredFormIsTheVariantThenItsValue) {
  // The exact form is the variant index 0, the length 4 and the digits as text, with the trailing
  // zero kept. The approximate form is index 1 and the eight bytes of the double, lowest byte
  // first, so 1.0 ends in F0 3F.
  const compact::Bytes exact = {0x00, 0x04, '2', '.', '5', '0'};
  const compact::Bytes approx = {0x01, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F};
  EXPECT_EQ(compact::encode_compact(ex("2.50")), exact);
  EXPECT_EQ(compact::encode_compact(ap(1.0)), approx);
  auto back = compact::decode_compact<Magnitud>(exact);
  ASSERT_TRUE(back);
  // Compared as text because 2.5 and 2.50 are equal as magnitudes, and a lost scale would go
  // unnoticed.
  EXPECT_EQ(decimal::to_string(*back->a_decimal()), "2.50");
  EXPECT_EQ(compact::decode_compact<Magnitud>(approx), ap(1.0));
  // Refused in turn: an exponent in the decimal's text, a leading plus sign, an unknown variant
  // index and a double cut short.
  for (const compact::Bytes& bad :
       {compact::Bytes{0x00, 0x03, '1', 'e', '5'}, compact::Bytes{0x00, 0x03, '+', '1', '2'},
        compact::Bytes{0x02}, compact::Bytes{0x01, 0, 0}}) {
    EXPECT_FALSE(compact::decode_compact<Magnitud>(bad));
  }
}

}  // namespace
