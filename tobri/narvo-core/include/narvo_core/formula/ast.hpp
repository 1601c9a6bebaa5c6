#pragma once
// The formula tree. A tree owns all its nodes; parentheses leave no node.
// Copying, comparing and destroying walk the tree with explicit stacks, so
// no tree is too deep for them whoever built it.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "decimal/decimal.hpp"
#include "narvo_core/cell.hpp"
#include "narvo_core/value.hpp"

namespace narvo_core::formula::ast {

// Neg is prefix "-", Plus prefix "+", Percent postfix "%".
enum class UnaryOp : std::uint8_t { Neg, Plus, Percent };

enum class BinaryOp : std::uint8_t { Add, Sub, Mul, Div, Pow, Concat, Eq, Ne, Lt, Le, Gt, Ge };

// "+", "-", "*", "/", "^", "&", "=", "<>", "<", "<=", ">", ">=".
std::string_view to_string(BinaryOp op);
// Binding powers: a right precedence above the left makes the operator
// left-associative; Pow (10, 9) alone is right-associative.
std::uint8_t left_precedence(BinaryOp op);
std::uint8_t right_precedence(BinaryOp op);

// Prefix operands bind at this precedence, tighter than every binary operator.
inline constexpr std::uint8_t PREFIX_PRECEDENCE = 11;
// The operand of a postfix "%".
inline constexpr std::uint8_t PERCENT_PRECEDENCE = 12;

class FormulaExpr {
 public:
  struct Number {
    decimal::Decimal value;  // with the scale it was written with
  };
  struct Text {
    std::string value;
  };
  struct Bool {
    bool value = false;
  };
  struct Ref {
    cell::CellRef cell;  // marks included
  };
  struct Range {
    cell::CellRange range;  // normalised
  };
  struct Error {
    value::SheetError error = value::SheetError::Value;
  };
  struct Unary {
    UnaryOp op = UnaryOp::Neg;
    std::unique_ptr<FormulaExpr> operand;
  };
  struct Binary {
    BinaryOp op = BinaryOp::Add;
    std::unique_ptr<FormulaExpr> left;
    std::unique_ptr<FormulaExpr> right;
  };
  struct Call {
    std::string name;  // upper-cased by the parser
    std::vector<FormulaExpr> args;
  };

  using Kind = std::variant<Number, Text, Bool, Ref, Range, Error, Unary, Binary, Call>;
  Kind kind;

  // The number 0.
  FormulaExpr() : kind(Number{}) {}
  FormulaExpr(Number node) : kind(std::move(node)) {}
  FormulaExpr(Text node) : kind(std::move(node)) {}
  FormulaExpr(Bool node) : kind(node) {}
  FormulaExpr(Ref node) : kind(node) {}
  FormulaExpr(Range node) : kind(node) {}
  FormulaExpr(Error node) : kind(node) {}
  FormulaExpr(Unary node) : kind(std::move(node)) {}
  FormulaExpr(Binary node) : kind(std::move(node)) {}
  FormulaExpr(Call node) : kind(std::move(node)) {}

  static FormulaExpr unary(UnaryOp op, FormulaExpr operand);
  static FormulaExpr binary(BinaryOp op, FormulaExpr left, FormulaExpr right);
  static FormulaExpr call(std::string name, std::vector<FormulaExpr> args);

  FormulaExpr(const FormulaExpr& other);
  FormulaExpr& operator=(const FormulaExpr& other);
  FormulaExpr(FormulaExpr&&) noexcept = default;
  FormulaExpr& operator=(FormulaExpr&&) noexcept = default;
  ~FormulaExpr();

  // Same shape and payloads; numbers by value (1.50 equals 1.5), references
  // with their "$" marks.
  friend bool operator==(const FormulaExpr& a, const FormulaExpr& b);

  // Calls NOW, RAND, TODAY or RANDBETWEEN (exact names) anywhere in the tree.
  bool is_volatile() const;
  // Levels from the root to the deepest leaf; a leaf alone is 1.
  std::size_t depth() const;
};

// An evaluated call argument.
struct FormulaArg {
  struct Value {
    value::SheetValue value;
  };
  // Every cell of a range, row by row, left to right within a row.
  struct Range {
    std::vector<value::SheetValue> values;
    std::size_t rows = 0;
    std::size_t cols = 0;
  };

  std::variant<Value, Range> kind;

  FormulaArg(Value v) : kind(std::move(v)) {}
  FormulaArg(Range r) : kind(std::move(r)) {}

  // The single value, or the range's values in their order; borrowed.
  std::vector<const value::SheetValue*> flatten() const;
};

}  // namespace narvo_core::formula::ast
