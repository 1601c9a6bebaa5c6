/*
 * Checks sheet values and number formats: conversion to number, plain display text, and formatted
 * text with grouping, currency and percent. Most tests are tables of a value and its exact text.
 * The last one builds 400 decimals, pipes them to a Python script that formats each in 15 ways,
 * and compares the answers word by word, so both sides must agree on the order of the output.
 */
#include "narvo_core/value.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "outside_tool/outside_tool.hpp"

namespace {

using decimal::Decimal;
using narvo_core::value::CellFormat;
using narvo_core::value::format_with_separators;
using narvo_core::value::SheetError;
using narvo_core::value::SheetValue;

// A bad literal fails the test but yields a default decimal, so the table being built can still be
// finished.
Decimal dec(std::string_view text) {
  auto d = Decimal::parse(text);
  if (!d) ADD_FAILURE() << "not a decimal: " << text;
  return d.value_or(Decimal());
}

Decimal negative_zero() {
  return Decimal().negated();
}

// The number as held (scale kept), or the error's text.
std::string number_of(const SheetValue& value) {
  auto n = value.to_number();
  return n ? decimal::to_string(*n) : std::string(to_string(n.error()));
}

TEST(SheetError, ShowsItsLiteral) {
  const struct {
    SheetError error;
    const char* text;
  } rows[] = {{SheetError::DivZero, "#DIV/0!"},    {SheetError::Value, "#VALUE!"},
              {SheetError::Ref, "#REF!"},          {SheetError::Name, "#NAME?"},
              {SheetError::NotApplicable, "#N/A"}, {SheetError::Num, "#NUM!"},
              {SheetError::Cycle, "#CYCLE!"},      {SheetError::Parse, "#PARSE!"}};
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    EXPECT_EQ(static_cast<std::size_t>(rows[i].error), i);
    EXPECT_EQ(to_string(rows[i].error), rows[i].text);
  }
}

// The whole text has to be a number: spaces and grouping commas are refused, exponents are
// accepted. Empty text is #VALUE! while an empty value counts as 0. Too many decimals round, so
// 1e-40 becomes 0 with 28 decimals, but a number too large, such as 1e400, is refused.
TEST(SheetValue, ToNumber) {
  const struct {
    SheetValue value;
    const char* number;
  } rows[] = {
      {SheetValue("12.50"), "12.50"},
      {SheetValue("1e3"), "1000"},
      {SheetValue("2.5E-2"), "0.025"},
      {SheetValue("1e-40"),
       "0.0000000000000000000000000000"},  // digits the decimal cannot hold are rounded away
      {SheetValue("-0.5"), "-0.5"},
      {SheetValue(""), "#VALUE!"},
      {SheetValue(" 1"), "#VALUE!"},
      {SheetValue("1 "), "#VALUE!"},
      {SheetValue("abc"), "#VALUE!"},
      {SheetValue("e"), "#VALUE!"},
      {SheetValue("1e400"), "#VALUE!"},
      {SheetValue("1,000"), "#VALUE!"},
      {SheetValue(SheetValue::Bool{true}), "1"},
      {SheetValue(SheetValue::Bool{false}), "0"},
      {SheetValue(), "0"},
      {SheetValue(dec("-7.25")), "-7.25"},
      {SheetValue(SheetError::Ref), "#REF!"},
  };
  for (const auto& r : rows) EXPECT_EQ(number_of(r.value), r.number) << r.value.to_display_string();
}

// Numbers lose trailing zeros and the sign of a zero; text is shown as it stands, so "1.50" keeps
// its last 0.
TEST(SheetValue, DisplayString) {
  const struct {
    SheetValue value;
    const char* text;
  } rows[] = {
      {SheetValue(dec("2.500")), "2.5"},
      {SheetValue(dec("100")), "100"},
      {SheetValue(dec("-0.0010")), "-0.001"},
      {SheetValue(negative_zero()), "0"},
      {SheetValue(dec("-0.00")), "0"},
      {SheetValue(SheetValue::Bool{false}), "FALSE"},
      {SheetValue(SheetValue::Bool{true}), "TRUE"},
      {SheetValue(SheetError::NotApplicable), "#N/A"},
      {SheetValue(), ""},
      {SheetValue("1.50"), "1.50"},
  };
  for (const auto& r : rows) EXPECT_EQ(r.value.to_display_string(), r.text);
}

TEST(SheetValue, FormatsOnlyNumbers) {
  const CellFormat money(CellFormat::Currency{"$", 2});
  EXPECT_EQ(SheetValue(dec("-1234.5")).to_formatted_string(money), "-$1,234.50");
  EXPECT_EQ(SheetValue("1234.5").to_formatted_string(money), "1234.5");
  EXPECT_EQ(SheetValue(SheetValue::Bool{true}).to_formatted_string(money), "TRUE");
  EXPECT_EQ(SheetValue(SheetError::DivZero).to_formatted_string(money), "#DIV/0!");
  EXPECT_EQ(SheetValue().to_formatted_string(money), "");
}

// Ties go to the even neighbour, so 2.5 gives 2 and 3.5 gives 4. Grouping follows rounding:
// -999.999 at two decimals first becomes -1000.00 and then needs a comma. Decimals beyond the 28 a
// value can hold are filled with zeros.
TEST(FormatWithSeparators, RoundsHalfToEvenAndGroups) {
  const struct {
    const char* value;
    std::uint8_t decimals;
    const char* text;
  } rows[] = {
      {"2.5", 0, "2"},
      {"3.5", 0, "4"},
      {"0.5", 0, "0"},
      {"1.5", 0, "2"},
      {"0.125", 2, "0.12"},
      {"1234567.891", 2, "1,234,567.89"},
      {"-1234.5", 1, "-1,234.5"},
      {"999", 0, "999"},
      {"-999", 0, "-999"},
      {"1000", 2, "1,000.00"},
      {"-999.999", 2, "-1,000.00"},
      {"123456", 0, "123,456"},
      {"79228162514264337593543950335", 0, "79,228,162,514,264,337,593,543,950,335"},
      {"0.0000000000000000000000000001", 30, "0.000000000000000000000000000100"},
      // A negative value that rounds away keeps its sign.
      {"-0.004", 2, "-0.00"},
      {"-0.5", 0, "-0"},
      {"0.004", 2, "0.00"},
  };
  for (const auto& r : rows) EXPECT_EQ(format_with_separators(dec(r.value), r.decimals), r.text) << r.value;
}

// Percent multiplies by 100 before it rounds: -0.125 becomes -12.5, and the tie goes to -12%. The
// minus sign stands before the currency symbol. A negative zero shows its sign in a currency
// format but not in the default one.
TEST(CellFormat, FormatsNumber) {
  const struct {
    CellFormat format;
    Decimal value;
    const char* text;
  } rows[] = {
      {CellFormat(), dec("2.500"), "2.5"},
      {CellFormat(), negative_zero(), "0"},
      {CellFormat::Number{2}, dec("-999.999"), "-1,000.00"},
      {CellFormat::Number{0}, dec("1234.5"), "1,234"},
      {CellFormat::Currency{"$", 2}, dec("-1234.5"), "-$1,234.50"},
      {CellFormat::Currency{"$", 2}, dec("1234.5"), "$1,234.50"},
      {CellFormat::Currency{"$", 2}, negative_zero(), "-$0.00"},
      {CellFormat::Currency{"$", 2}, dec("-0.004"), "-$0.00"},
      {CellFormat::Currency{"€", 0}, dec("-1000000"), "-€1,000,000"},
      {CellFormat::Currency{"", 1}, dec("-2.25"), "-2.2"},
      {CellFormat::Percent{1}, dec("0.125"), "12.5%"},
      {CellFormat::Percent{0}, dec("-0.125"), "-12%"},
      {CellFormat::Percent{2}, dec("12345.6789"), "1,234,567.89%"},
      // The largest hundredfold the decimal holds, then the first it cannot.
      {CellFormat::Percent{0}, dec("792281625142643375935439503.35"),
       "79,228,162,514,264,337,593,543,950,335%"},
      {CellFormat::Percent{0}, dec("792281625142643375935439503.4"), "#NUM!"},
      {CellFormat::Percent{2}, dec("-79228162514264337593543950335"), "#NUM!"},
  };
  for (const auto& r : rows)
    EXPECT_EQ(r.format.format_number(r.value), r.text) << decimal::to_string(r.value);
}

// Values at 0 to 4 decimals as Number, Currency("$") and Percent, against
// Python's decimal (quantize half to even, "," grouping). Values that round
// to zero are left out; the table above pins those.
TEST(CellFormat, MatchesPythonDecimal) {
  std::vector<std::string> values = {"0.5",
                                     "2.5",
                                     "-2.5",
                                     "0.125",
                                     "0.0125",
                                     "1234567.891",
                                     "-999.999",
                                     "0.00005",
                                     "99999.99995",
                                     "-0.000050001",
                                     "12345678901234567890123456",
                                     "1.0000000000000000000000000005",
                                     "-0.1234567890123456789012345678"};
  // A small local generator keeps the values independent of the standard library. The
  // multiplication wraps modulo 2^64, and the high bits are used because the low bits of such a
  // generator repeat after short periods.
  std::uint64_t x = 20240601;
  auto next = [&x](std::uint64_t bound) {
    x = x * 6364136223846793005ull + 1442695040888963407ull;
    return (x >> 33) % bound;
  };
  while (values.size() < 400) {
    // Up to 28 digits, at most 26 of them before the point, so the hundredfold fits.
    const std::size_t digit_count = 1 + next(28);
    // About half the generated values end in 5 with one to six decimals, so that rounding to one
    // decimal less is an exact tie, as 12.35 is at one decimal.
    const bool tie = next(2) == 0;
    std::string digits;
    for (std::size_t i = 0; i < digit_count; ++i) digits.push_back(static_cast<char>('0' + next(10)));
    // 28 digits need at least two after the point. That leaves 26 whole digits, or 28 after the
    // percent format's multiplication, under the 29 digits of the largest decimal.
    const std::size_t min_scale = digit_count > 26 ? digit_count - 26 : 0;
    std::size_t scale = tie ? 1 + next(6) : next(digit_count + 1);
    scale = std::min(std::max(scale, min_scale), digit_count);
    if (tie && scale > 0) digits.back() = '5';
    std::string text = next(3) == 0 ? "-" : "";
    // With all digits after the point a 0 goes in front: 125 at scale 3 becomes 0.125, and at
    // scale 1 it becomes 12.5.
    text += scale == digit_count ? "0" : digits.substr(0, digit_count - scale);
    if (scale > 0) text += "." + digits.substr(digit_count - scale);
    values.push_back(text);
  }

  std::string input;
  for (const auto& v : values) input += v + "\n";
  // The script writes number, currency and percent for 0 to 4 decimals, with ~ for a result that
  // rounds to zero. Its precision is raised to 200 because quantize fails when a result needs more
  // digits than the precision, and 26 whole digits with 4 decimals already pass the default 28.
  auto run = outside_tool::run_tool(
      {"python3", "-c",
       "import sys\n"
       "from decimal import Decimal, getcontext, ROUND_HALF_EVEN\n"
       "getcontext().prec = 200\n"
       "def fmt(v, d):\n"
       "  q = v.quantize(Decimal(1).scaleb(-d), rounding=ROUND_HALF_EVEN)\n"
       "  return None if q == 0 else format(q, ',f')\n"
       "for w in sys.stdin.read().split():\n"
       "  v = Decimal(w)\n"
       "  out = []\n"
       "  for d in range(5):\n"
       "    n = fmt(v, d)\n"
       "    p = fmt(v * 100, d)\n"
       "    out.append(n or '~')\n"
       "    out.append(('-$' + n[1:] if n.startswith('-') else '$' + n) if n else '~')\n"
       "    out.append(p + '%' if p else '~')\n"
       "  print(' '.join(out))\n"},
      {reinterpret_cast<const std::uint8_t*>(input.data()), input.size()});
  ASSERT_EQ(run.exit_code, 0) << "python3 is needed (Debian package python3): " << run.error;
  const auto texts = outside_tool::words(run.out);
  // Five decimal settings times three formats; the indexing below relies on this count.
  ASSERT_EQ(texts.size(), values.size() * 15);

  std::size_t compared = 0;
  for (std::size_t i = 0; i < values.size(); ++i) {
    const Decimal value = dec(values[i]);
    for (std::uint8_t d = 0; d < 5; ++d) {
      const CellFormat formats[] = {CellFormat::Number{d}, CellFormat::Currency{"$", d},
                                    CellFormat::Percent{d}};
      for (std::size_t f = 0; f < 3; ++f) {
        // This follows the script's order. Value 2 at one decimal as a percentage is word 2 * 15 +
        // 1 * 3 + 2 = 35.
        const std::string& expected = texts[i * 15 + d * 3 + f];
        if (expected == "~") continue;
        ASSERT_EQ(formats[f].format_number(value), expected) << values[i] << " at " << int(d);
        ++compared;
      }
    }
  }
  // Guards against the ~ entries leaving little to compare: more than 4000 of the 6000 results
  // must have been checked.
  EXPECT_GT(compared, values.size() * 10);
}

}  // namespace
