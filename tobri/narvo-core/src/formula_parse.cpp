/*
 * Builds an expression tree from formula text and bounds how deep that tree and how large its
 * ranges may get. compile() drops a leading equals sign, parse_formula() runs the lexer and hands
 * the tokens to a Parser, and expect_end() then rejects whatever the expression left over. Inside
 * the Parser, expression() climbs by operator precedence and primary() reads operands, calling
 * back into expression() for parentheses and call arguments. The methods share the position pos_
 * in tokens_ and step it as they accept tokens. The first error ends the parse.
 */
#include <algorithm>
#include <limits>
#include <utility>

#include "narvo_core/formula/parse.hpp"
#include "unicode/unicode.hpp"

namespace narvo_core::formula {

// Both corners count, hence the + 1: A1:B3 gives 2 * 3 = 6. The end must not lie before the start
// on either axis. The product is taken in 128 bits because two spans of 2^32 would already
// overflow 64; a larger count is capped at the 64-bit maximum, so a comparison with a limit still
// holds.
std::uint64_t cell_count(const cell::CellRange& range) {
  const auto cols = static_cast<unsigned __int128>(range.end.col - range.start.col) + 1;
  const auto rows = static_cast<unsigned __int128>(range.end.row - range.start.row) + 1;
  const unsigned __int128 count = cols * rows;
  return static_cast<std::uint64_t>(
      std::min<unsigned __int128>(count, std::numeric_limits<std::uint64_t>::max()));
}

}  // namespace narvo_core::formula

namespace narvo_core::formula::parse {

using ast::BinaryOp;
using ast::FormulaExpr;
using ast::UnaryOp;
using lex::Token;

namespace {

constexpr std::string_view EXPECT_EXPRESSION = "expression";
// Carries its own backquotes because to_string() puts them around the found token only.
constexpr std::string_view EXPECT_CLOSE = "`)`";
constexpr std::string_view EXPECT_IDENTIFIER = "identifier";
constexpr std::string_view EXPECT_END = "end of formula";

std::unexpected<ParseError> fail(ParseError::Kind kind, std::string found = {},
                                 std::string_view expected = {}) {
  return std::unexpected(ParseError{kind, {}, std::move(found), std::string(expected)});
}

std::unexpected<ParseError> too_deep() {
  return fail(ParseError::Kind::TooDeep);
}

// Also tells expression() where an operand ends: a token with no binary operator, such as a comma
// or closing parenthesis, gives nullopt and stops its loop. Percent is left out because it is
// postfix and handled there.
std::optional<BinaryOp> binary_of(Token::Kind kind) {
  switch (kind) {
    case Token::Kind::Plus:
      return BinaryOp::Add;
    case Token::Kind::Minus:
      return BinaryOp::Sub;
    case Token::Kind::Star:
      return BinaryOp::Mul;
    case Token::Kind::Slash:
      return BinaryOp::Div;
    case Token::Kind::Caret:
      return BinaryOp::Pow;
    case Token::Kind::Amp:
      return BinaryOp::Concat;
    case Token::Kind::Eq:
      return BinaryOp::Eq;
    case Token::Kind::Ne:
      return BinaryOp::Ne;
    case Token::Kind::Lt:
      return BinaryOp::Lt;
    case Token::Kind::Le:
      return BinaryOp::Le;
    case Token::Kind::Gt:
      return BinaryOp::Gt;
    case Token::Kind::Ge:
      return BinaryOp::Ge;
    default:
      return std::nullopt;
  }
}

bool is_ascii_letter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool is_ascii_digit(char c) {
  return c >= '0' && c <= '9';
}

// Letters then digits (A1), letters alone (A, for A$1), or neither.
enum class IdentShape { LettersDigits, Letters, Other };

// Only ASCII letters and digits count, and the whole name must fit: AB12 is LettersDigits, AB is
// Letters, while A1B and _x are Other.
IdentShape shape_of(std::string_view ident) {
  std::size_t i = 0;
  while (i < ident.size() && is_ascii_letter(ident[i])) ++i;
  if (i == 0) return IdentShape::Other;
  if (i == ident.size()) return IdentShape::Letters;
  const std::size_t letters = i;
  while (i < ident.size() && is_ascii_digit(ident[i])) ++i;
  return i == ident.size() && i > letters ? IdentShape::LettersDigits : IdentShape::Other;
}

// The digits of a row number token: positive, whole as written, within 32 bits.
std::optional<std::string> row_digits(const Token& token) {
  if (token.kind != Token::Kind::Number) return std::nullopt;
  const decimal::Decimal& n = token.number;
  if (n.scale() != 0 || n.is_sign_negative() || n.is_zero()) return std::nullopt;
  // The largest row number let through is 4294967295.
  if (n.mantissa() > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  return decimal::to_string(n);
}

}  // namespace

std::string to_string(const ParseError& error) {
  switch (error.kind) {
    case ParseError::Kind::Lex:
      return "lex error: " + lex::to_string(error.lex);
    case ParseError::Kind::UnexpectedEnd:
      return "unexpected end of input; expected " + error.expected;
    case ParseError::Kind::UnexpectedToken:
      return "unexpected token `" + error.found + "`; expected " + error.expected;
    case ParseError::Kind::InvalidCellRef:
      return "invalid cell reference around `" + error.found + "`";
    case ParseError::Kind::InvalidRange:
      return "invalid range: both sides must be cell references";
    case ParseError::Kind::FunctionNameExpected:
      return "function name expected, got `" + error.found + "`";
    case ParseError::Kind::TooDeep:
      return "formula nested more than " + std::to_string(MAX_DEPTH) + " levels deep";
    case ParseError::Kind::RangeTooLarge:
      return "range `" + error.found + "` covers more than " + std::to_string(MAX_RANGE_CELLS) + " cells";
  }
  return "invalid formula";
}

// A subtree with its depth, so that long runs of one operator, which grow
// the tree without nesting the parser, are bounded too.
struct Parser::Parsed {
  FormulaExpr expr;
  // Counts the nodes on the longest path down, so a leaf is 1. Parentheses add no node and leave
  // it unchanged; they count towards `nesting` instead.
  std::size_t depth = 1;
};

// Stops at the first token that cannot continue the expression and does not treat it as an error;
// a caller that wants the whole input used must call expect_end() afterwards.
std::expected<FormulaExpr, ParseError> Parser::parse_expression(std::uint8_t min_precedence) {
  auto parsed = expression(min_precedence, 1);
  if (!parsed) return std::unexpected(std::move(parsed).error());
  return std::move(parsed->expr);
}

std::expected<void, ParseError> Parser::expect_end() const {
  if (const Token* t = peek())
    return fail(ParseError::Kind::UnexpectedToken, lex::debug_form(*t), EXPECT_END);
  return {};
}

std::expected<Parser::Parsed, ParseError> Parser::expression(std::uint8_t min_precedence,
                                                             std::size_t nesting) {
  // Checked on entry, before any further recursion, so this bounds the call stack. The depth
  // checks below bound the finished tree, which can grow without recursion.
  if (nesting > MAX_DEPTH) return too_deep();

  std::expected<Parsed, ParseError> left;
  const Token* t = peek();
  if (t && (t->kind == Token::Kind::Minus || t->kind == Token::Kind::Plus)) {
    const UnaryOp op = t->kind == Token::Kind::Minus ? UnaryOp::Neg : UnaryOp::Plus;
    ++pos_;
    auto operand = expression(ast::PREFIX_PRECEDENCE, nesting + 1);
    if (!operand) return operand;
    left = Parsed{FormulaExpr::unary(op, std::move(operand->expr)), operand->depth + 1};
  } else {
    left = primary(nesting);
    if (!left) return left;
  }
  // A prefix sign or a call adds one level on top of operands that may already be at the limit.
  if (left->depth > MAX_DEPTH) return too_deep();

  while (const Token* next = peek()) {
    if (next->kind == Token::Kind::Percent) {
      // Percent is taken whatever min_precedence is, so it binds to the operand just before it. In
      // -5% the recursive call for the minus takes both 5 and the percent, giving Neg over Percent
      // over 5.
      ++pos_;
      left = Parsed{FormulaExpr::unary(UnaryOp::Percent, std::move(left->expr)), left->depth + 1};
    } else if (auto op = binary_of(next->kind); op && ast::left_precedence(*op) >= min_precedence) {
      ++pos_;
      // The right side takes only binary operators whose left precedence reaches this bound and
      // leaves the others to this loop. If Mul binds tighter than Add, 1*2+3 has the inner call
      // return 2 on meeting the plus, and the loop then adds 3 to the product.
      auto right = expression(ast::right_precedence(*op), nesting + 1);
      if (!right) return right;
      const std::size_t depth = std::max(left->depth, right->depth) + 1;
      left = Parsed{FormulaExpr::binary(*op, std::move(left->expr), std::move(right->expr)), depth};
    } else {
      break;
    }
    if (left->depth > MAX_DEPTH) return too_deep();
  }
  return left;
}

std::expected<Parser::Parsed, ParseError> Parser::primary(std::size_t nesting) {
  const Token* t = peek();
  if (!t) return fail(ParseError::Kind::UnexpectedEnd, {}, EXPECT_EXPRESSION);
  switch (t->kind) {
    case Token::Kind::ErrorLit:
      ++pos_;
      return Parsed{FormulaExpr::Error{t->error}};
    case Token::Kind::Number:
      ++pos_;
      return Parsed{FormulaExpr::Number{t->number}};
    case Token::Kind::Text:
      ++pos_;
      return Parsed{FormulaExpr::Text{t->text}};
    case Token::Kind::LParen: {
      ++pos_;
      // The minimum drops back to 0 because the parentheses shield the inner operators from those
      // outside. No node records them, so (1) and 1 give the same tree.
      auto inner = expression(0, nesting + 1);
      if (!inner) return inner;
      if (auto closed = expect_close(); !closed) return std::unexpected(std::move(closed).error());
      return inner;
    }
    case Token::Kind::Dollar:
    case Token::Kind::Ident: {
      // Three outcomes: an error to pass on, a reference or range, or an empty optional, which
      // leaves pos_ on this token so that the name can be tried as a function or a boolean.
      if (auto reference = reference_or_range(); !reference || reference->has_value()) {
        if (!reference) return std::unexpected(std::move(reference).error());
        return Parsed{std::move(**reference)};
      }
      if (t->kind == Token::Kind::Dollar)
        return fail(ParseError::Kind::UnexpectedToken, lex::debug_form(*t), EXPECT_IDENTIFIER);
      std::string name = t->text;
      ++pos_;
      // The parenthesis decides before the boolean test, so TRUE( starts a call while TRUE alone
      // is a value.
      if (const Token* after = peek(); after && after->kind == Token::Kind::LParen) {
        return call(unicode::to_upper(name), nesting);
      }
      const std::string upper = unicode::to_upper(name);
      if (upper == "TRUE" || upper == "FALSE") return Parsed{FormulaExpr::Bool{upper == "TRUE"}};
      // Reports the name as it was typed, not in upper case.
      return fail(ParseError::Kind::FunctionNameExpected, std::move(name));
    }
    default:
      return fail(ParseError::Kind::UnexpectedToken, lex::debug_form(*t), EXPECT_EXPRESSION);
  }
}

// Entered with pos_ on the opening parenthesis, which the caller has already seen. The depth is
// one more than the deepest argument, or 1 without arguments.
std::expected<Parser::Parsed, ParseError> Parser::call(std::string name, std::size_t nesting) {
  ++pos_;  // "("
  std::vector<FormulaExpr> args;
  std::size_t deepest = 0;
  // Only a closing parenthesis straight away means no arguments. At the end of input the loop is
  // entered on purpose, so expression() reports the missing expression. After a comma another
  // argument is required: F(1,) fails on the closing parenthesis.
  if (const Token* t = peek(); !t || t->kind != Token::Kind::RParen) {
    while (true) {
      auto arg = expression(0, nesting + 1);
      if (!arg) return arg;
      deepest = std::max(deepest, arg->depth);
      args.push_back(std::move(arg->expr));
      if (const Token* t = peek(); t && t->kind == Token::Kind::Comma) {
        ++pos_;
        continue;
      }
      break;
    }
  }
  if (auto closed = expect_close(); !closed) return std::unexpected(std::move(closed).error());
  return Parsed{FormulaExpr::call(std::move(name), std::move(args)), deepest + 1};
}

std::expected<std::optional<FormulaExpr>, ParseError> Parser::reference_or_range() {
  const std::size_t start = pos_;
  auto first = try_reference();
  if (!first) {
    pos_ = start;
    return std::nullopt;
  }
  if (const Token* t = peek(); !t || t->kind != Token::Kind::Colon) return FormulaExpr::Ref{*first};
  ++pos_;
  auto second = try_reference();
  // Once a colon follows a reference nothing else can be meant, so a bad right side is an error
  // and not an empty result: A1:5 ends here.
  if (!second) return fail(ParseError::Kind::InvalidRange);
  const cell::CellRange range(*first, *second);
  if (cell_count(range) > MAX_RANGE_CELLS)
    return fail(ParseError::Kind::RangeTooLarge, cell::to_string(range));
  return FormulaExpr::Range{range};
}

// Joins up to four tokens back into one reference text, since the lexer splits at each dollar
// sign: $A$1 arrives as Dollar, Ident A, Dollar, Number 1, but $A1 as Dollar, Ident A1. Works on
// the local `at` and moves pos_ only on success.
std::optional<cell::CellRef> Parser::try_reference() {
  std::size_t at = pos_;
  std::string text;
  if (at < tokens_.size() && tokens_[at].kind == Token::Kind::Dollar) {
    text.push_back('$');
    ++at;
  }
  if (at >= tokens_.size() || tokens_[at].kind != Token::Kind::Ident) return std::nullopt;
  const std::string& ident = tokens_[at].text;
  ++at;
  // A name before a parenthesis is a function even when it is shaped like a cell, as in LOG10(.
  if (at < tokens_.size() && tokens_[at].kind == Token::Kind::LParen) return std::nullopt;

  switch (shape_of(ident)) {
    case IdentShape::LettersDigits:
      text += ident;
      break;
    case IdentShape::Letters: {
      text += ident;
      if (at < tokens_.size() && tokens_[at].kind == Token::Kind::Dollar) {
        text.push_back('$');
        ++at;
      }
      if (at >= tokens_.size()) return std::nullopt;
      auto digits = row_digits(tokens_[at]);
      if (!digits) return std::nullopt;
      text += *digits;
      ++at;
      break;
    }
    case IdentShape::Other:
      return std::nullopt;
  }
  // The shape test does not settle whether the text names a cell; from_str() has the last word,
  // and a refusal counts as no reference rather than as an error.
  auto cell = cell::CellRef::from_str(text);
  if (!cell) return std::nullopt;
  pos_ = at;
  return *cell;
}

std::expected<void, ParseError> Parser::expect_close() {
  const Token* t = peek();
  if (!t) return fail(ParseError::Kind::UnexpectedEnd, {}, EXPECT_CLOSE);
  if (t->kind != Token::Kind::RParen)
    return fail(ParseError::Kind::UnexpectedToken, lex::debug_form(*t), EXPECT_CLOSE);
  ++pos_;
  return {};
}

// The end check catches leftovers such as 1 2, where the expression stops after 1 and Number(2) is
// reported as unexpected.
std::expected<FormulaExpr, ParseError> parse_formula(std::string_view text) {
  auto tokens = lex::tokenize(text);
  if (!tokens) {
    ParseError error;
    error.kind = ParseError::Kind::Lex;
    error.lex = std::move(tokens).error();
    return std::unexpected(std::move(error));
  }
  Parser parser(std::move(*tokens));
  auto expr = parser.parse_expression(0);
  if (!expr) return expr;
  if (auto end = parser.expect_end(); !end) return std::unexpected(std::move(end).error());
  return expr;
}

}  // namespace narvo_core::formula::parse

namespace narvo_core::formula {

std::expected<ast::FormulaExpr, parse::ParseError> compile(std::string_view text) {
  // Removes one sign only, and only at the very start: in ==1 the second sign reaches the parser
  // and fails where an expression is expected. Positions in lexer errors count from after the
  // removed sign.
  if (text.starts_with('=')) text.remove_prefix(1);
  return parse::parse_formula(text);
}

}  // namespace narvo_core::formula
