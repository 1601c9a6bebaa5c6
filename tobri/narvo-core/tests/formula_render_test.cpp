/*
 * Checks what is done with formula trees after parsing: rendering to text, shifting references,
 * listing the cells read and spotting volatile calls. Some trees are built by hand, which allows
 * shapes and depths the parser would refuse, and others are compiled from text. The last part
 * makes random trees from a fixed seed, renders and compiles them, and requires the same text, the
 * same evaluation result and, but for one known case, an equal tree.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "formula_shape.hpp"
#include "narvo_core/formula/dependencies.hpp"
#include "narvo_core/formula/eval.hpp"
#include "narvo_core/formula/parse.hpp"
#include "narvo_core/formula/render.hpp"
#include "narvo_core/formula/rewrite.hpp"

namespace {

using decimal::Decimal;
using narvo_core::cell::CellRange;
using narvo_core::cell::CellRef;
using narvo_core::formula::compile;
using narvo_core::formula::dependencies;
using narvo_core::formula::ast::BinaryOp;
using narvo_core::formula::ast::FormulaExpr;
using narvo_core::formula::ast::UnaryOp;
using narvo_core::formula::render::render;
using narvo_core::formula::rewrite::shift;
using narvo_core::value::SheetError;
using narvo_test::shape;

FormulaExpr num(std::int64_t n) {
  return FormulaExpr::Number{Decimal(n)};
}
FormulaExpr ref(std::string_view text) {
  return FormulaExpr::Ref{*CellRef::from_str(text)};
}
FormulaExpr un(UnaryOp op, FormulaExpr e) {
  return FormulaExpr::unary(op, std::move(e));
}
FormulaExpr bin(BinaryOp op, FormulaExpr l, FormulaExpr r) {
  return FormulaExpr::binary(op, std::move(l), std::move(r));
}

FormulaExpr compiled(std::string_view text) {
  auto e = compile(text);
  // The streamed part runs only when the check fails, so error() is not called on a good result. A
  // failure is recorded without stopping the test, which goes on with a default expression.
  EXPECT_TRUE(e) << text << ": " << to_string(e.error());
  return e ? std::move(*e) : FormulaExpr();
}

// A chain of `n` negations over 1, built by hand.
FormulaExpr deep_chain(std::size_t n) {
  FormulaExpr e = num(1);
  // Each step wraps the previous tree, so the result has n + 1 levels, counting the number at the
  // bottom.
  for (std::size_t i = 0; i < n; ++i) e = un(UnaryOp::Neg, std::move(e));
  return e;
}

// Apart from a prefix +, an operand is wrapped when it would otherwise read back as another tree.
// The right side of 1-(2-3) needs it because - groups to the left, and (2^3)^2 because ^ groups to
// the right. Numbers drop trailing zeros, so 1.50 is written 1.5.
TEST(Render, ParenthesesOnlyWherePrecedenceNeedsThem) {
  const struct {
    FormulaExpr expr;
    std::string text;
  } rows[] = {
      {bin(BinaryOp::Sub, num(1), bin(BinaryOp::Sub, num(2), num(3))), "1-(2-3)"},
      {bin(BinaryOp::Sub, bin(BinaryOp::Sub, num(1), num(2)), num(3)), "1-2-3"},
      {bin(BinaryOp::Pow, bin(BinaryOp::Pow, num(2), num(3)), num(2)), "(2^3)^2"},
      {bin(BinaryOp::Pow, num(2), bin(BinaryOp::Pow, num(3), num(2))), "2^3^2"},
      {un(UnaryOp::Percent, un(UnaryOp::Neg, num(5))), "(-5)%"},
      {un(UnaryOp::Neg, bin(BinaryOp::Add, num(1), num(2))), "-(1+2)"},
      {bin(BinaryOp::Pow, un(UnaryOp::Neg, num(2)), num(2)), "-2^2"},
      {un(UnaryOp::Percent, un(UnaryOp::Plus, num(5))), "+5%"},
      {bin(BinaryOp::Mul, bin(BinaryOp::Add, num(1), num(2)), bin(BinaryOp::Concat, num(3), num(4))),
       "(1+2)*(3&4)"},
      {FormulaExpr::call("SUM",
                         [] {
                           std::vector<FormulaExpr> args;
                           args.push_back(ref("A1"));
                           args.push_back(num(2));
                           return args;
                         }()),
       "SUM(A1, 2)"},
      {FormulaExpr::call("F", {}), "F()"},
      {FormulaExpr::Text{"a\"b"}, "\"a\"\"b\""},
      {FormulaExpr::Number{*Decimal::parse("1.50")}, "1.5"},
      {FormulaExpr::Bool{false}, "FALSE"},
      {FormulaExpr::Error{SheetError::NotApplicable}, "#N/A"},
      {FormulaExpr::Range{CellRange(*CellRef::from_str("$B2"), *CellRef::from_str("A$1"))}, "$A1:B$2"},
  };
  for (const auto& row : rows) EXPECT_EQ(render(row.expr), row.text) << shape(row.expr);
}

// A reference moved off the sheet becomes #REF! on its own, leaving the rest of the formula, and a
// range does so when one corner leaves. Ranges are sorted again after the move: A1:$B$1 by five
// columns has its first corner at F and its second still at B, which gives B1:$F$1.
TEST(Shift, MovesRelativePartsOnly) {
  const struct {
    std::string formula;
    std::int32_t rows, cols;
    std::string shifted;
  } rows[] = {
      {"$A1+B$2", 1, 1, "$A2+C$2"},
      {"A1", -1, 0, "#REF!"},
      {"A1*2", 0, -1, "#REF!*2"},
      {"A1:$B$1", 0, 5, "B1:$F$1"},
      {"SUM(A1:B2, -C3%)", 2, 3, "SUM(D3:E4, -F5%)"},
      {"A1:B2", -1, 0, "#REF!"},
      {"$A$1", -5, -5, "$A$1"},
      {"MWLQKWV1", 0, 1, "#REF!"},
      {"A1", 2147483647, 0, "A2147483648"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(render(shift(compiled(row.formula), row.rows, row.cols)), row.shifted) << row.formula;
  }
}

// Repeats are kept, so A1 appears twice in the first case. A single reference keeps its $ marks,
// while the cells listed from a range have none.
TEST(Dependencies, DepthFirstWithRangesRowByRow) {
  auto cells = [](const FormulaExpr& e) {
    std::string out;
    for (const auto& c : dependencies(e)) out += (out.empty() ? "" : " ") + to_string(c);
    return out;
  };
  EXPECT_EQ(cells(compiled("A1+SUM(B1:C2)+A1")), "A1 B1 C1 B2 C2 A1");
  EXPECT_EQ(cells(compiled("IF($A$1>0, -B$2%, C3&\"x\")")), "$A$1 B$2 C3");
  EXPECT_EQ(cells(compiled("SUM($A$1:$B$1)")), "A1 B1");
  EXPECT_EQ(cells(compiled("1+\"A1\"")), "");
  // Only a hand-built range can be this large; it reads nothing.
  const CellRange whole(CellRef{0, 0}, CellRef{4294967295u, 4294967295u});
  EXPECT_EQ(cells(bin(BinaryOp::Add, FormulaExpr::Range{whole}, ref("B7"))), "B7");
}

// The match is on the uppercase name. rand() counts because compile uppercases it, and the
// hand-built call to now does not.
TEST(Volatility, ExactNamesAnywhere) {
  EXPECT_TRUE(compiled("IF(A1, NOW(), 1)").is_volatile());
  EXPECT_TRUE(compiled("1+-rand()%").is_volatile());
  EXPECT_TRUE(compiled("F(G(1, TODAY()))").is_volatile());
  EXPECT_FALSE(compiled("NOWX()+SUM(A1)").is_volatile());
  EXPECT_FALSE(FormulaExpr::call("now", {}).is_volatile());
}

// Trees far deeper than any parse gives still copy, compare, render, shift,
// list their cells and go away without running out of stack.
TEST(FormulaExpr, DeepHandBuiltTreesWalkWithoutRecursion) {
  FormulaExpr deep = deep_chain(100'000);
  std::vector<FormulaExpr> args;
  args.push_back(ref("C3"));
  args.push_back(std::move(deep));
  FormulaExpr tree = bin(BinaryOp::Add, FormulaExpr::call("F", std::move(args)), ref("B$2"));

  const FormulaExpr copy = tree;
  EXPECT_TRUE(copy == tree);
  EXPECT_FALSE(copy == deep_chain(100'001));
  EXPECT_TRUE(copy.is_volatile() == false);
  // 100,000 negations and the number make 100,001 levels, and the call and the addition add one
  // each.
  EXPECT_EQ(copy.depth(), 100'003u);

  const std::string text = render(tree);
  EXPECT_EQ(text.size(), std::string("F(C3, ").size() + 100'000 + std::string("1)+B$2").size());
  EXPECT_EQ(render(shift(tree, 1, 1)).substr(0, 6), "F(D4, ");
  EXPECT_EQ(dependencies(tree).size(), 2u);
  // The rendered text is well formed but nests past the parser's 1000 levels.
  EXPECT_EQ(compile(text).error().kind, narvo_core::formula::parse::ParseError::Kind::TooDeep);
}

// ---- Generated trees: render, compile, render again --------------------

class TreeMaker {
 public:
  // A fixed seed repeats the engine's numbers; the trees drawn from them can still differ between
  // standard libraries, which may implement the distribution differently.
  explicit TreeMaker(std::uint64_t seed) : rng_(seed) {}

  // The budget bounds the depth: operators hand on one less and calls two less, so it can reach
  // -1, which also gives a leaf. make(6) therefore stays within seven levels, far under the
  // parser's limit.
  FormulaExpr make(int budget) {
    if (budget <= 0 || pick(4) == 0) return leaf();
    switch (pick(4)) {
      case 0:
        return un(static_cast<UnaryOp>(pick(3)), make(budget - 1));
      case 1: {
        std::vector<FormulaExpr> args;
        const int n = pick(3);
        for (int i = 0; i < n; ++i) args.push_back(make(budget - 2));
        // The names are uppercase because compile uppercases them; a lowercase one would not read
        // back equal.
        static const char* NAMES[] = {"SUM", "IF", "F.G", "TRUE", "X1Y"};
        return FormulaExpr::call(NAMES[pick(5)], std::move(args));
      }
      default:
        return bin(static_cast<BinaryOp>(pick(12)), make(budget - 1), make(budget - 1));
    }
  }

 private:
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }

  CellRef cell() {
    return CellRef{static_cast<std::uint32_t>(pick(30)), static_cast<std::uint32_t>(pick(30)), pick(2) == 0,
                   pick(2) == 0};
  }

  FormulaExpr leaf() {
    // No number is negative, since formula text has no negative literals: -7 reads back as Neg
    // over 7.
    static const char* NUMBERS[] = {"0", "7", "2.50", "0.125", "1000000", "3.0"};
    static const char* TEXTS[] = {"", "a", "say \"hi\"", "ü,ß"};
    switch (pick(6)) {
      case 0:
        return FormulaExpr::Number{*Decimal::parse(NUMBERS[pick(6)])};
      case 1:
        return FormulaExpr::Text{TEXTS[pick(4)]};
      case 2:
        return FormulaExpr::Bool{pick(2) == 0};
      case 3:
        return FormulaExpr::Range{CellRange(cell(), cell())};
      case 4:
        return FormulaExpr::Error{static_cast<SheetError>(pick(8))};
      default:
        return FormulaExpr::Ref{cell()};
    }
  }

  std::mt19937_64 rng_;
};

// A "+" is never wrapped, so (+x)% renders as +x% and reads back as +(x%):
// another tree of the same value.
bool has_plus_under_percent(const FormulaExpr& e) {
  if (const auto* u = std::get_if<FormulaExpr::Unary>(&e.kind)) {
    const auto* inner = std::get_if<FormulaExpr::Unary>(&u->operand->kind);
    if (u->op == UnaryOp::Percent && inner && inner->op == UnaryOp::Plus) return true;
    return has_plus_under_percent(*u->operand);
  }
  if (const auto* b = std::get_if<FormulaExpr::Binary>(&e.kind))
    return has_plus_under_percent(*b->left) || has_plus_under_percent(*b->right);
  if (const auto* c = std::get_if<FormulaExpr::Call>(&e.kind)) {
    for (const auto& a : c->args)
      if (has_plus_under_percent(a)) return true;
  }
  return false;
}

// Returns the function's name followed by its flattened arguments, so a change in a name, or in an
// argument's displayed value or place, shows in the result being compared.
class EchoLibrary final : public narvo_core::formula::eval::FunctionLibrary {
 public:
  narvo_core::value::SheetValue call(
      std::string_view name, std::span<const narvo_core::formula::ast::FormulaArg> args) const override {
    std::string out(name);
    for (const auto& a : args) {
      for (const auto* v : a.flatten()) out += "," + v->to_display_string();
    }
    return narvo_core::value::SheetValue(out);
  }
};

TEST(Render, GeneratedTreesReadBackEqual) {
  TreeMaker maker(54);
  crypto::SeededRandom random(1);
  narvo_core::formula::eval::HashMapResolver cells(random);
  cells.values[CellRef{1, 2}] = narvo_core::value::SheetValue(Decimal(3));
  cells.values[CellRef{4, 4}] = narvo_core::value::SheetValue("x");
  const EchoLibrary library;

  int swapped = 0;
  for (int i = 0; i < 3000; ++i) {
    const FormulaExpr tree = maker.make(6);
    const std::string text = render(tree);
    auto back = compile(text);
    ASSERT_TRUE(back) << text << ": " << to_string(back.error());
    ASSERT_EQ(render(*back), text);
    if (!has_plus_under_percent(tree)) {
      ASSERT_TRUE(*back == tree) << text << "\n" << shape(*back) << "\n" << shape(tree);
    } else {
      ++swapped;
    }
    // Checked for the swapped trees as well, since percent over plus and plus over percent must
    // have one value.
    ASSERT_EQ(eval_formula(*back, cells, library), eval_formula(tree, cells, library)) << text;
  }
  EXPECT_GT(swapped, 0);
  // At most 299 of the 3000 trees may miss the equality check, so at least 2701 go through it.
  EXPECT_LT(swapped, 300);
}

}  // namespace
