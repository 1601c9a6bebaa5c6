// Behaviour the generated table does not reach: long and extreme texts,
// powers with huge exponents, signs of zero, integer bounds.

#include "decimal/decimal.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <string>

namespace {

using decimal::Decimal;

// A text that does not parse is recorded as a failure, and the test goes on with a default Decimal
// instead of reading an empty result.
Decimal d(const char* text) {
  auto v = Decimal::parse(text);
  EXPECT_TRUE(v) << text;
  return v.value_or(Decimal());
}

// Turns a refusal into the word "none", so refused and computed results can be checked by the same
// text comparison.
std::string s(const std::optional<Decimal>& v) {
  return v ? decimal::to_string(*v) : "none";
}

TEST(Decimal, QuotientsRoundToTheTypesPrecision) {
  EXPECT_EQ(s(d("1").checked_div(d("3"))), "0.3333333333333333333333333333");
  // The final 7 shows that the last place is rounded, not cut off.
  EXPECT_EQ(s(d("2").checked_div(d("3"))), "0.6666666666666666666666666667");
  EXPECT_EQ(s(d("10").checked_div(d("4"))), "2.5");
  EXPECT_EQ(s(d("1.00").checked_div(d("4"))), "0.25");
  EXPECT_EQ(s(d("1").checked_div(d("0.000"))), "none");
  // The dividend is 2^96 - 1; dividing by 0.5 would double it, so the quotient is refused.
  EXPECT_EQ(s(d("79228162514264337593543950335").checked_div(d("0.5"))), "none");
}

TEST(Decimal, ReadersTakeTheLexersFormsAndRefuseTheRest) {
  // Each text goes to both readers. In these rows the plain reader refuses a text with an exponent
  // and the scientific one refuses a text without.
  struct Row {
    std::string text;
    const char* plain;
    const char* scientific;
  };
  const Row rows[] = {
      {".5", "0.5", "none"},
      {"1.", "1", "none"},
      {"1.e2", "none", "100"},
      {"1e999999999999999999999", "none", "none"},
      {"1e-999999999999999999999", "none", "0.0000000000000000000000000000"},
      {"0e999999999999999999999", "none", "0"},
      {"0." + std::string(10000, '0') + "1", "0.0000000000000000000000000000", "none"},
      {std::string(10000, '0') + "7", "7", "none"},
      // A tie at the 28th place goes to even; any digit behind it rounds up.
      {"0.5e-28", "none", "0.0000000000000000000000000000"},
      {"0.5" + std::string(10000, '0') + "1e-28", "none", "0.0000000000000000000000000001"},
  };
  for (const auto& r : rows) {
    // Some texts run past 10000 characters, so a failure message shows just the first 40.
    EXPECT_EQ(s(Decimal::parse(r.text)), r.plain) << r.text.substr(0, 40);
    EXPECT_EQ(s(Decimal::parse_scientific(r.text)), r.scientific) << r.text.substr(0, 40);
  }
}

TEST(Decimal, PowersWithHugeExponentsEndAtOnce) {
  const auto start = std::chrono::steady_clock::now();
  auto p = d("1.0000000001").checked_pow(2147483647);
  // Must be fatal, because the next check dereferences p.
  ASSERT_TRUE(p);
  // 1.239549943183286939439607778884... ; the last digits of a rounded power are open.
  EXPECT_NEAR(p->to_f64(), 1.2395499431832869, 1e-15);
  // 2^63 + 1 is odd, so the sign must survive an exponent that does not fit a signed 64-bit
  // integer.
  EXPECT_EQ(s(d("-1.0").checked_pow((std::uint64_t{1} << 63) + 1)), "-1.0000000000000000000000000000");
  // A result too small for the scale becomes zero, while one too large, as for 2 below, is
  // refused.
  EXPECT_EQ(s(d("0.1").checked_pow(std::numeric_limits<std::uint64_t>::max())),
            "0.0000000000000000000000000000");
  EXPECT_EQ(s(d("-0").checked_pow(3)), "-0");
  EXPECT_EQ(s(d("2").checked_pow(std::numeric_limits<std::uint64_t>::max())), "none");
  // The time limit is part of the test: multiplying once per unit of the exponent could not meet
  // it.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
}

TEST(Decimal, ExactPowersRefuseLostDigits) {
  // 0.5^28 needs exactly 28 decimal places. 0.5^88 would need 88, so pow_exact refuses it while
  // checked_pow returns a rounded value.
  EXPECT_EQ(s(d("0.5").pow_exact(28)), "0.0000000037252902984619140625");
  EXPECT_EQ(s(d("0.5").pow_exact(88)), "none");
  EXPECT_TRUE(d("0.5").checked_pow(88));
  // 10^29 is above 2^96 - 1, about 7.9 * 10^28.
  EXPECT_EQ(s(d("10").pow_exact(29)), "none");
  EXPECT_EQ(s(d("2.50").pow_exact(2)), "6.2500");
  EXPECT_EQ(s(d("0.1").mul_exact(d("0.0000000000000000000000000001"))), "none");
  // The scales add up to 56 places, but the digits dropped to get back to 28 are zeros, so the
  // product still counts as exact.
  EXPECT_EQ(s(d("1.5000000000000000000000000000").mul_exact(d("2.0000000000000000000000000000"))),
            "3.0000000000000000000000000000");
}

// Compares texts, because == treats -0 and 0.00 as equal and would miss a wrong sign.
TEST(Decimal, SignsOfZeroFollowTheOperations) {
  EXPECT_EQ(s(d("1").checked_add(d("-1"))), "0");
  EXPECT_EQ(s(d("-0").checked_add(d("-0"))), "-0");
  // The product, -10^-29, rounds to zero but keeps both its sign and its 28 places.
  EXPECT_EQ(s(d("-0.0000000000000000000000000001").checked_mul(d("0.1"))), "-0.0000000000000000000000000000");
  EXPECT_EQ(s(d("-6").checked_rem(d("3"))), "-0");
  EXPECT_EQ(s(d("-0").sqrt()), "-0");
  EXPECT_EQ(decimal::to_string(Decimal().negated()), "-0");
  EXPECT_TRUE(Decimal().negated().is_sign_negative());
  EXPECT_EQ(decimal::to_string(d("-0.4").round_dp(0)), "-0");
  EXPECT_EQ(d("-0.004").to_fixed(2), "-0.00");
  EXPECT_EQ(decimal::to_string(d("-0.000").normalized()), "0");
  EXPECT_EQ(d("-0"), d("0.00"));
}

// Ties go to the even digit: 2.5 gives 2, 3.5 gives 4 and 0.125 gives 0.12.
TEST(Decimal, FixedTextPadsAndRounds) {
  EXPECT_EQ(d("2.5").to_fixed(0), "2");
  EXPECT_EQ(d("3.5").to_fixed(0), "4");
  EXPECT_EQ(d("0.125").to_fixed(2), "0.12");
  EXPECT_EQ(d("1000").to_fixed(2), "1000.00");
  // Rounding carries through all the nines and adds an integer digit.
  EXPECT_EQ(d("-999.999").to_fixed(2), "-1000.00");
  EXPECT_EQ(d("1.5").to_fixed(40), "1.5000000000000000000000000000000000000000");
}

TEST(Decimal, IntegersAndPartsAtTheirBounds) {
  EXPECT_EQ(decimal::to_string(Decimal(std::numeric_limits<std::int64_t>::min())), "-9223372036854775808");
  // The fraction is cut before the range check, so a value slightly below the smallest integer
  // still converts.
  EXPECT_EQ(d("-9223372036854775808.9").to_i64(), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(d("-9223372036854775809").to_i64(), std::nullopt);
  EXPECT_EQ(d("9223372036854775807.5").to_i64(), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(d("9223372036854775808").to_i64(), std::nullopt);
  EXPECT_TRUE(Decimal::from_parts(Decimal::MAX_MANTISSA, 28, true));
  EXPECT_FALSE(Decimal::from_parts(Decimal::MAX_MANTISSA + 1, 0, false));
  EXPECT_FALSE(Decimal::from_parts(1, 29, false));
  EXPECT_EQ(decimal::to_string(d("-7.25").fract()), "-0.25");
  // Already whole, so ceil must not try to add 1 at the upper limit.
  EXPECT_EQ(decimal::to_string(d("79228162514264337593543950335").ceil()), "79228162514264337593543950335");
}

TEST(Decimal, OrderIsByValue) {
  EXPECT_EQ(d("1.0"), d("1.00"));
  EXPECT_LT(d("-2"), d("-1.9999999999999999999999999999"));
  // Both have the same digits at different scales. Bringing the first to 28 places gives about 7.9
  // * 10^56, more than 128 bits can hold.
  EXPECT_GT(d("79228162514264337593543950335"), d("7.9228162514264337593543950335"));
  EXPECT_LT(d("-79228162514264337593543950335"), d("0.0000000000000000000000000001"));
}

}  // namespace
