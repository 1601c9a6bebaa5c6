// Every operation against the table make_fixtures.py computed with Python's
// exact fractions (see that script for the line format).

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "decimal/decimal.hpp"

namespace {

using decimal::Decimal;

struct Case {
  std::string op;
  std::vector<std::string> args;
  std::string expected;
  // Kept whole so that a failure can quote the table.
  std::string line;
};

// "add 1.5 2 = 3.5" becomes op "add", args "1.5" and "2", and expected "3.5". A file that cannot
// be opened gives an empty list, which the test's check on the number of cases catches.
std::vector<Case> load_cases() {
  std::ifstream in(std::string(TEST_SOURCE_DIR) + "/decimal_fixtures.txt");
  std::vector<Case> cases;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    Case c;
    c.line = line;
    // Searches from the end, so a bracketed text that itself contains " = " is not split there.
    auto eq = line.rfind(" = ");
    c.expected = line.substr(eq + 3);
    std::string lhs = line.substr(0, eq);
    auto space = lhs.find(' ');
    c.op = lhs.substr(0, space);
    std::string rest = lhs.substr(space + 1);
    // Splitting at spaces would lose the blanks in such a text: "[ 1 ]" must arrive as " 1 ", with
    // the brackets gone and the blanks kept.
    if (!rest.empty() && rest.front() == '[') {
      c.args.push_back(rest.substr(1, rest.size() - 2));  // a text to read, spaces and all
    } else {
      std::istringstream words(rest);
      for (std::string w; words >> w;) c.args.push_back(w);
    }
    cases.push_back(std::move(c));
  }
  return cases;
}

// Insists that the text survives parsing and printing unchanged, trailing zeros included.
// Otherwise the operation would run on another value or scale than the table's, and its mismatch
// would point at the wrong function.
Decimal input(const std::string& text) {
  auto d = Decimal::parse(text);
  if (!d || decimal::to_string(*d) != text) {
    ADD_FAILURE() << "fixture input does not read back as written: " << text;
    return Decimal();
  }
  return *d;
}

std::string shown(const std::optional<Decimal>& d) {
  return d ? decimal::to_string(*d) : "none";
}

// Hexadecimal floating point shows the double exactly, so a difference in the last bit is visible
// in the message.
std::string hex(double x) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%a", x);
  return buf;
}

// Python writes 0x1.8p+1 where C writes 0x1.8p+1 too, but zero as 0x0.0p+0.
double from_hex(const std::string& text) {
  if (text == "inf") return INFINITY;
  if (text == "-inf") return -INFINITY;
  if (text == "nan") return NAN;
  // strtod reads hexadecimal floats, and either spelling of zero gives the same value, sign
  // included.
  return std::strtod(text.c_str(), nullptr);
}

// The result of one line, written as the table writes it.
std::string run(const Case& c) {
  const auto& a = c.args;
  // Reads two operands and applies op; an empty result becomes "none", the table's word for a
  // refusal.
  auto two = [&](auto op) { return shown(op(input(a[0]), input(a[1]))); };
  if (c.op == "add") return two([](const Decimal& x, const Decimal& y) { return x.checked_add(y); });
  if (c.op == "sub") return two([](const Decimal& x, const Decimal& y) { return x.checked_sub(y); });
  if (c.op == "mul") return two([](const Decimal& x, const Decimal& y) { return x.checked_mul(y); });
  if (c.op == "mulx") return two([](const Decimal& x, const Decimal& y) { return x.mul_exact(y); });
  if (c.op == "div") return two([](const Decimal& x, const Decimal& y) { return x.checked_div(y); });
  if (c.op == "rem") return two([](const Decimal& x, const Decimal& y) { return x.checked_rem(y); });
  if (c.op == "pow" || c.op == "powx") {
    auto n = std::stoull(a[1]);
    auto p = c.op == "pow" ? input(a[0]).checked_pow(n) : input(a[0]).pow_exact(n);
    // Powers are compared by value: the scale depends on the order of the products.
    if (p && c.expected != "none" && *p == *Decimal::parse(c.expected)) return c.expected;
    return shown(p);
  }
  if (c.op == "sqrt") return shown(input(a[0]).sqrt());
  if (c.op == "parse") return shown(Decimal::parse(a[0]));
  if (c.op == "sci") return shown(Decimal::parse_scientific(a[0]));
  if (c.op == "tof64") {
    double x = input(a[0]).to_f64();
    // The sign bit is compared as well, because 0.0 == -0.0 holds. On a match the table's spelling
    // is returned, since %a may write the same double differently.
    return x == from_hex(c.expected) && std::signbit(x) == std::signbit(from_hex(c.expected)) ? c.expected
                                                                                              : hex(x);
  }
  if (c.op == "fromf64") return shown(Decimal::from_f64(from_hex(a[0])));
  if (c.op == "round") return decimal::to_string(input(a[0]).round_dp(std::stoul(a[1])));
  if (c.op == "fixed") return input(a[0]).to_fixed(std::stoul(a[1]));
  if (c.op == "floor") return decimal::to_string(input(a[0]).floor());
  if (c.op == "ceil") return decimal::to_string(input(a[0]).ceil());
  if (c.op == "trunc") return decimal::to_string(input(a[0]).trunc());
  if (c.op == "norm") return decimal::to_string(input(a[0]).normalized());
  if (c.op == "toi64") {
    auto v = input(a[0]).to_i64();
    return v ? std::to_string(*v) : "none";
  }
  // Equal values print as 0 even when their scales differ, so the table's -1, 0 and 1 describe
  // order by value.
  if (c.op == "cmp") {
    auto o = input(a[0]) <=> input(a[1]);
    return o < 0 ? "-1" : o > 0 ? "1" : "0";
  }
  // Fails loudly, so that an operation added to the table must also be added here.
  ADD_FAILURE() << "unknown operation in the table: " << c.op;
  return "";
}

// A rounded power: within a few units of its 27th significant digit.
bool close_enough(const Case& c) {
  auto p = input(c.args[0]).checked_pow(std::stoull(c.args[1]));
  // A refused power counts as a mismatch, not as a value to measure.
  if (!p) return false;
  auto expected = *Decimal::parse(c.expected);
  auto diff = p->checked_sub(expected)->abs();
  auto bound = expected.abs()
                   .checked_mul(*Decimal::parse("0.000000000000000000000000001"))
                   ->checked_add(*Decimal::parse("0.0000000000000000000000000010"));
  return diff <= *bound;
}

TEST(DecimalFixtures, EveryOperationAgreesWithPythonsExactResults) {
  auto cases = load_cases();
  // Without this an absent or empty table would run no cases and report no mismatch.
  ASSERT_GT(cases.size(), 4000u) << "the fixture table is missing or cut short";
  std::map<std::string, int> checked;
  int failures = 0;
  for (const auto& c : cases) {
    // Only "powr" lines get a tolerance; run does not know that operation and would report it as
    // unknown.
    bool ok = c.op == "powr" ? close_enough(c) : run(c) == c.expected;
    ++checked[c.op];
    // failures rises for each mismatch, since !ok is tested first, but just the first 40 are
    // printed. The count is checked after the loop.
    if (!ok && ++failures <= 40) {
      // The operation is run again to show what it gave, as close_enough returns no value.
      ADD_FAILURE() << c.line << "\n  got "
                    << (c.op == "powr" ? shown(input(c.args[0]).checked_pow(std::stoull(c.args[1])))
                                       : run(c));
    }
  }
  EXPECT_EQ(failures, 0);
  for (const char* op :
       {"add", "sub",   "mul",     "mulx",  "div",   "rem",   "pow",  "powx",  "powr", "sqrt",  "parse",
        "sci", "tof64", "fromf64", "round", "fixed", "floor", "ceil", "trunc", "norm", "toi64", "cmp"}) {
    // Guards against an operation vanishing from the table: one with no lines reads as 0 here and
    // fails. A new operation needs an entry in this list too.
    EXPECT_GT(checked[op], 20) << op;
  }
}

}  // namespace
