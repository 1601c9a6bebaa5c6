/*
 * Checks the formula tokenizer by comparing text. A helper runs tokenize and flattens its result
 * to one string, either the tokens' debug forms or the error, so one table covers accepted and
 * refused input alike. A second, smaller test reads a token's text field directly.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "narvo_core/formula/lex.hpp"

namespace {

using narvo_core::formula::lex::debug_form;
using narvo_core::formula::lex::tokenize;

// The tokens' debug forms joined by spaces, or the error's text.
std::string tokens_of(std::string_view text) {
  auto tokens = tokenize(text);
  // One error refuses the whole input: the valid tokens before it do not show, as in "1 ! 2",
  // which gives only the error for position 2.
  if (!tokens) return "error: " + to_string(tokens.error());
  std::string out;
  for (const auto& t : *tokens) out += (out.empty() ? "" : " ") + debug_form(t);
  return out;
}

TEST(Tokenize, TokensAndTheirDebugForms) {
  // Positions in errors are UTF-8 byte offsets, not character counts. In "straße a.b." the ß takes
  // two bytes, so the last dot is at 11 rather than 10. In the row ending in #NULL the three good
  // literals take 7, 4 and 6 bytes, which puts the bad one at 17.
  const struct {
    std::string text;
    std::string tokens;
  } rows[] = {
      {"1.2.3", "Number(1.2) Number(0.3)"},
      {"1. + .5", "Number(1) Plus Number(0.5)"},
      {"007.50", "Number(7.50)"},
      {"<> <= < >= > =", "Ne Le Lt Ge Gt Eq"},
      {"+-*/^%&(),:$", "Plus Minus Star Slash Caret Percent Amp LParen RParen Comma Colon Dollar"},
      {"#DIV/0!#N/A#NAME?#NULL", "error: unknown error literal starting at position 17"},
      {"#DIV/0! #VALUE! #REF! #NAME? #N/A #NUM! #CYCLE! #PARSE!",
       "ErrorLit(DivZero) ErrorLit(Value) ErrorLit(Ref) ErrorLit(Name) ErrorLit(NotApplicable) ErrorLit(Num) "
       "ErrorLit(Cycle) ErrorLit(Parse)"},
      {"#n/a", "error: unknown error literal starting at position 0"},
      // Names: letters, Nd/Nl/No digits, "_" and "." before a letter.
      {"Foo.Bar A1.5 _x1 x²Ⅻ", "Ident(\"Foo.Bar\") Ident(\"A1\") Number(0.5) Ident(\"_x1\") Ident(\"x²Ⅻ\")"},
      {"Ⅻ ²", "error: unexpected character `²` at position 4"},
      {"straße a.b.", "error: unexpected character `.` at position 11"},
      {"\"a\"\"b\" \"\" \"x\ny\\\"", "Text(\"a\\\"b\") Text(\"\") Text(\"x\\ny\\\\\")"},
      {"\"\x01\"", "Text(\"\\u{1}\")"},
      {"\"abc", "error: unterminated string literal starting at position 0"},
      {"1 \"ab\"\"", "error: unterminated string literal starting at position 2"},
      // Only space, tab, line feed, form feed and carriage return are skipped.
      {" \t\n\f\r1", "Number(1)"},
      {"1\v2", "error: unexpected character `\v` at position 1"},
      {"1\u00a02", "error: unexpected character `\u00a0` at position 1"},
      {"1 ! 2", "error: unexpected character `!` at position 2"},
      {"1+١", "error: unexpected character `١` at position 2"},
      {"123456789012345678901234567890",
       "error: invalid number `123456789012345678901234567890` at position 0"},
      // A value the decimal could only hold as 0 is refused; zeros stay zero.
      {"1+0.00000000000000000000000000001",
       "error: invalid number `0.00000000000000000000000000001` at position 2"},
      {"0.000000000000000000000000000000", "Number(0.0000000000000000000000000000)"},
      {"0.0000000000000000000000000001", "Number(0.0000000000000000000000000001)"},
  };
  for (const auto& row : rows) EXPECT_EQ(tokens_of(row.text), row.tokens) << row.text;
}

// Case folding is left to the parser, which turns sum into SUM.
TEST(Tokenize, NamesKeepTheirCase) {
  auto tokens = tokenize("sUm");
  ASSERT_TRUE(tokens);
  // The size is asserted first because the next line indexes the vector.
  ASSERT_EQ(tokens->size(), 1u);
  EXPECT_EQ((*tokens)[0].text, "sUm");
}

}  // namespace
