/*
 * Checks formula parsing from text to tree. Each row's text goes through compile, and the tree is
 * written out as one line by shape, so precedence, grouping and operand order show in a plain
 * string comparison; a refused text shows its error in the same column. The tables move from
 * operators to calls, references and errors, and the last test covers the limits on depth and
 * range size, including the time a refusal may take.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "formula_shape.hpp"
#include "narvo_core/formula/parse.hpp"

namespace {

using narvo_core::formula::compile;
using narvo_core::formula::parse::parse_formula;
using narvo_core::formula::parse::ParseError;
using narvo_test::shape;

// The tree's shape, or the error's text.
std::string parsed(std::string_view text) {
  auto expr = compile(text);
  return expr ? shape(*expr) : "error: " + to_string(expr.error());
}

struct Row {
  std::string text;
  std::string result;
};

// From loosest to tightest the rows show comparison, &, + and -, *, ^, prefix signs, then %.
// Prefix minus binds tighter than ^, so -2^2 is Pow(Neg(2), 2), yet looser than %, so -5% is
// Neg(Percent(5)). ^ groups to the right, while 1-2-3 is (1-2)-3.
TEST(Parse, PrecedenceAndAssociativity) {
  const Row rows[] = {
      {"1+2*3", "Add(1, Mul(2, 3))"},
      {"1-2-3", "Sub(Sub(1, 2), 3)"},
      {"2^3^2", "Pow(2, Pow(3, 2))"},
      {"-2^2", "Pow(Neg(2), 2)"},
      {"1+2%", "Add(1, Percent(2))"},
      {"-5%", "Neg(Percent(5))"},
      {"2^3%", "Pow(2, Percent(3))"},
      {"2^-3", "Pow(2, Neg(3))"},
      {"--+1", "Neg(Neg(Plus(1)))"},
      {"1%%", "Percent(Percent(1))"},
      {"\"a\"&\"b\"=1", "Eq(Concat(\"a\", \"b\"), 1)"},
      {"1<2<>3>=4", "Ge(Ne(Lt(1, 2), 3), 4)"},
      {"1&2+3", "Concat(1, Add(2, 3))"},
      {"(1+2)*3", "Mul(Add(1, 2), 3)"},
      {"=1.50", "1.50"},
      {"\"a\"\"b\"", "\"a\"\"b\""},
      {"#N/A", "#N/A"},
  };
  for (const auto& row : rows) EXPECT_EQ(parsed(row.text), row.result) << row.text;
}

// A name followed by a parenthesis is a call even when it reads as a boolean or a cell, as TRUE(1)
// and A1(2) show. Names are uppercased on the way, and ß becomes SS.
TEST(Parse, NamesCallsAndBooleans) {
  const Row rows[] = {
      {"sum(a1:b2)", "Call(SUM, A1:B2)"},
      {"f()", "Call(F)"},
      {"f( 1 , \"x\" ,g())", "Call(F, 1, \"x\", Call(G))"},
      {"Foo.Bar(1)", "Call(FOO.BAR, 1)"},
      {"straße(1)", "Call(STRASSE, 1)"},
      {"true", "TRUE"},
      {"False", "FALSE"},
      {"TRUE(1)", "Call(TRUE, 1)"},
      {"A1(2)", "Call(A1, 2)"},
      {"x", "error: function name expected, got `x`"},
      {"f(1,)", "error: unexpected token `RParen`; expected expression"},
      {"f(1", "error: unexpected end of input; expected `)`"},
      {"f(1 2)", "error: unexpected token `Number(2)`; expected `)`"},
      {"(1", "error: unexpected end of input; expected `)`"},
  };
  for (const auto& row : rows) EXPECT_EQ(parsed(row.text), row.result) << row.text;
}

// A reference may be spread over several tokens, so "$ab $ 12" still gives $AB$12. In a range the
// column and row numbers are sorted while the $ marks stay with their corner: $B2:A$1 has columns
// B, A and rows 2, 1, and comes out as $A1:B$2.
TEST(Parse, CellReferencesFromTokens) {
  const Row rows[] = {
      {"$A$1", "$A$1"},
      {"A$1", "A$1"},
      {"$A1", "$A1"},
      {"a 1", "A1"},
      {"$ab $ 12", "$AB$12"},
      {"A1:$B$2", "A1:$B$2"},
      {"B2:A1", "A1:B2"},
      {"$B2:A$1", "$A1:B$2"},
      {"MWLQKWV4294967295", "MWLQKWV4294967295"},
      // Past the last column, a name; A$0 and A 1.5 are no references either.
      {"MWLQKWW1", "error: function name expected, got `MWLQKWW1`"},
      {"A$0", "error: function name expected, got `A`"},
      {"A 1.5", "error: function name expected, got `A`"},
      {"A 4294967296", "error: function name expected, got `A`"},
      {"A1B2", "error: function name expected, got `A1B2`"},
      {"A1:3", "error: invalid range: both sides must be cell references"},
      {"A1:", "error: invalid range: both sides must be cell references"},
      {"$SUM(1)", "error: unexpected token `Dollar`; expected identifier"},
      {"$1", "error: unexpected token `Dollar`; expected identifier"},
      {"A1.5", "error: unexpected token `Number(0.5)`; expected end of formula"},
  };
  for (const auto& row : rows) EXPECT_EQ(parsed(row.text), row.result) << row.text;
}

// One leading = is skipped, so "=" alone counts as empty input and the second = in "==1" is an
// unexpected token.
TEST(Parse, ErrorsAndLexErrors) {
  const Row rows[] = {
      {"", "error: unexpected end of input; expected expression"},
      {"   ", "error: unexpected end of input; expected expression"},
      {"=", "error: unexpected end of input; expected expression"},
      {"==1", "error: unexpected token `Eq`; expected expression"},
      {"1+", "error: unexpected end of input; expected expression"},
      {"1 2", "error: unexpected token `Number(2)`; expected end of formula"},
      {"1 \"a\"\"b\"", "error: unexpected token `Text(\"a\\\"b\")`; expected end of formula"},
      {")", "error: unexpected token `RParen`; expected expression"},
      {"\"abc", "error: lex error: unterminated string literal starting at position 0"},
      {"1 ! 2", "error: lex error: unexpected character `!` at position 2"},
      {"#FOO", "error: lex error: unknown error literal starting at position 0"},
  };
  for (const auto& row : rows) EXPECT_EQ(parsed(row.text), row.result) << row.text;
}

// Nesting and runs of one operator are bounded so that no walk over a parsed
// tree goes deep; a range is bounded in cells.
TEST(Parse, RefusesTreesTooDeepAndRangesTooLarge) {
  auto repeat = [](std::string_view piece, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += piece;
    return out;
  };
  const std::string too_deep = "error: formula nested more than 1000 levels deep";
  // A1:A1000001 is one cell over the limit, while A1:B500000 is 2 * 500000 = 1000000 cells and
  // just fits.
  const Row rows[] = {
      {repeat("(", 100'000) + "1" + repeat(")", 100'000), too_deep},
      {repeat("-", 100'000) + "1", too_deep},
      {"1" + repeat("+1", 99'999), too_deep},
      {repeat("2^", 100'000) + "2", too_deep},
      {repeat("f(", 100'000) + repeat(")", 100'000), too_deep},
      {"1" + repeat("%", 100'000), too_deep},
      {"SUM(A1:MWLQKWV4294967295)", "error: range `A1:MWLQKWV4294967295` covers more than 1000000 cells"},
      {"A1:A1000001", "error: range `A1:A1000001` covers more than 1000000 cells"},
      {"A1:B500000", "A1:B500000"},
  };
  for (const auto& row : rows) {
    const auto started = std::chrono::steady_clock::now();
    // The message shows 40 characters at most, since some of these texts run to hundreds of
    // thousands.
    EXPECT_EQ(parsed(row.text), row.result) << row.text.substr(0, 40);
    // Generous for a sanitizer build on a busy machine; a walk quadratic in the
    // text's length would take minutes.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10)) << row.text.substr(0, 40);
  }

  // The bound itself: 1000 levels parse, 1001 do not.
  EXPECT_TRUE(compile("1" + repeat("+1", 999)));
  // The leaf is a level of its own: 999 additions over the first 1 make a depth of 1000.
  EXPECT_EQ(compile("1" + repeat("+1", 999))->depth(), 1000u);
  EXPECT_EQ(parsed("1" + repeat("+1", 1000)), too_deep);
  EXPECT_TRUE(compile(repeat("-", 999) + "1"));
  EXPECT_EQ(parsed(repeat("-", 1000) + "1"), too_deep);
  // Parentheses leave no node in the tree but still count as levels while parsing, so 999 pairs
  // around a number are the most accepted.
  EXPECT_TRUE(compile(repeat("(", 999) + "1" + repeat(")", 999)));
  EXPECT_EQ(parsed(repeat("(", 1000) + "1" + repeat(")", 1000)), too_deep);
}

}  // namespace
