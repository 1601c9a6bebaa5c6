#pragma once
// The formula parser: precedence climbing over the token list, with cell
// references assembled from identifier, "$" and number tokens.
//
// Trees are bounded so that every walk over a parsed tree stays shallow: no
// more than MAX_DEPTH levels of nesting (brackets, signs, runs of one
// operator) and no range of more than MAX_RANGE_CELLS cells.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "narvo_core/formula/ast.hpp"
#include "narvo_core/formula/lex.hpp"

namespace narvo_core::formula {

inline constexpr std::size_t MAX_DEPTH = 1000;
inline constexpr std::uint64_t MAX_RANGE_CELLS = 1'000'000;

// The number of cells a range covers; the whole sheet, 2^64 cells, counts as
// the largest 64-bit value.
std::uint64_t cell_count(const cell::CellRange& range);

}  // namespace narvo_core::formula

namespace narvo_core::formula::parse {

struct ParseError {
  enum class Kind : std::uint8_t {
    Lex,
    UnexpectedEnd,    // `expected`
    UnexpectedToken,  // `found` (the token's debug form), `expected`
    InvalidCellRef,   // `found`; no rule produces it
    InvalidRange,
    FunctionNameExpected,  // `found`: the identifier as written
    TooDeep,               // nesting beyond MAX_DEPTH levels
    RangeTooLarge,         // `found`: the range's text
  };

  Kind kind = Kind::UnexpectedEnd;
  lex::LexError lex;
  std::string found;
  std::string expected;  // "expression", "`)`", "identifier" or "end of formula"

  bool operator==(const ParseError&) const = default;
};

// "unexpected end of input; expected expression", "lex error: ...", ...
std::string to_string(const ParseError& error);

class Parser {
 public:
  explicit Parser(std::vector<lex::Token> tokens) : tokens_(std::move(tokens)) {}

  // One expression binding at least as tightly as `min_precedence`.
  std::expected<ast::FormulaExpr, ParseError> parse_expression(std::uint8_t min_precedence);
  // Fails unless every token has been read.
  std::expected<void, ParseError> expect_end() const;

 private:
  struct Parsed;
  std::expected<Parsed, ParseError> expression(std::uint8_t min_precedence, std::size_t nesting);
  std::expected<Parsed, ParseError> primary(std::size_t nesting);
  std::expected<Parsed, ParseError> call(std::string name, std::size_t nesting);
  // None when the tokens here do not start a reference.
  std::expected<std::optional<ast::FormulaExpr>, ParseError> reference_or_range();
  std::optional<cell::CellRef> try_reference();
  std::expected<void, ParseError> expect_close();

  const lex::Token* peek() const { return pos_ < tokens_.size() ? &tokens_[pos_] : nullptr; }

  std::vector<lex::Token> tokens_;
  std::size_t pos_ = 0;
};

// The whole text as one expression.
std::expected<ast::FormulaExpr, ParseError> parse_formula(std::string_view text);

}  // namespace narvo_core::formula::parse

namespace narvo_core::formula {

// parse_formula after taking off one leading "=", if there is one.
std::expected<ast::FormulaExpr, parse::ParseError> compile(std::string_view text);

}  // namespace narvo_core::formula
