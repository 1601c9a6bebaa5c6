/*
 * Checks formula evaluation from source text to displayed value: arithmetic, powers, errors,
 * comparisons, calls and the limits on range size and tree depth. The Eval fixture holds a few
 * cells, a library that records its calls and an array of flat formulas; its result method
 * evaluates a formula both as a tree and flat and demands the same outcome. The last test
 * generates operator formulas and compares them with exact fractions computed by python3, which
 * must be installed.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "narvo_core/formula/eval.hpp"
#include "narvo_core/formula/parse.hpp"
#include "narvo_core/formula/render.hpp"
#include "outside_tool/outside_tool.hpp"

namespace {

using decimal::Decimal;
using narvo_core::cell::CellRange;
using narvo_core::cell::CellRef;
using narvo_core::formula::compile;
using narvo_core::formula::ast::BinaryOp;
using narvo_core::formula::ast::FormulaArg;
using narvo_core::formula::ast::FormulaExpr;
using narvo_core::formula::ast::UnaryOp;
using narvo_core::formula::eval::eval_arg;
using narvo_core::formula::eval::eval_formula;
using narvo_core::formula::eval::FlatFormulas;
using narvo_core::formula::eval::FunctionLibrary;
using narvo_core::formula::eval::HashMapResolver;
using narvo_core::value::SheetError;
using narvo_core::value::SheetValue;

// Numbers as displayed, texts quoted, booleans and errors as shown.
std::string shown(const SheetValue& v) {
  // An empty value and an empty text both display as nothing, so the empty one gets a label of its
  // own and texts get quotes.
  if (std::holds_alternative<SheetValue::Empty>(v.kind)) return "(empty)";
  if (const auto* t = std::get_if<SheetValue::Text>(&v.kind)) return "\"" + t->value + "\"";
  return v.to_display_string();
}

// Answers ARGS with a description of what it was handed, and counts calls.
class TestLibrary final : public FunctionLibrary {
 public:
  SheetValue call(std::string_view name, std::span<const FormulaArg> args) const override {
    // Counted before the name is checked, so a call that ends in #NAME? counts as made; the tests
    // of the cell bound rely on this.
    ++calls;
    if (name != "ARGS") return SheetValue(SheetError::Name);
    std::string out;
    for (const auto& a : args) {
      if (const auto* r = std::get_if<FormulaArg::Range>(&a.kind)) {
        out += "range " + std::to_string(r->rows) + "x" + std::to_string(r->cols) + ":";
      } else {
        out += "value:";
      }
      for (const auto* v : a.flatten()) out += " " + shown(*v);
      out += ";";
    }
    return SheetValue(out);
  }
  // Mutable because call is const in the interface.
  mutable int calls = 0;
};

// The sheet holds A2 = "abc", B1 = 2 and B2 = TRUE. A1 is left out on purpose of the formulas that
// use it as an empty cell.
class Eval : public ::testing::Test {
 protected:
  Eval() : random_(7), cells(random_) {
    cells.values[*CellRef::from_str("A2")] = SheetValue("abc");
    cells.values[*CellRef::from_str("B1")] = SheetValue(Decimal(2));
    cells.values[*CellRef::from_str("B2")] = SheetValue(SheetValue::Bool{true});
  }

  // The tree's value; a formula without calls must be worth exactly the same
  // laid out flat, after another formula in the same array.
  std::string result(std::string_view formula) {
    auto expr = compile(formula);
    if (!expr) return "error: " + to_string(expr.error());
    const SheetValue value = eval_formula(*expr, cells, library);
    // An empty span means the tree was refused by the flat form, which result accepts only for a
    // formula with a function call.
    if (auto span = flat.append(*expr)) {
      EXPECT_TRUE(identical(flat.eval(*span, cells), value)) << formula;
      // The formula appended first is evaluated again, to show that later appends leave its steps
      // as they were.
      EXPECT_TRUE(identical(flat.eval(*before, cells), SheetValue(Decimal(2)))) << formula;
    } else {
      EXPECT_TRUE(calls_a_function(*expr)) << formula << " was refused flat";
    }
    return shown(value);
  }

  // Equal with the numbers' scales: 1.0 and 1.00 are not identical.
  static bool identical(const SheetValue& a, const SheetValue& b) {
    const auto* x = std::get_if<SheetValue::Number>(&a.kind);
    const auto* y = std::get_if<SheetValue::Number>(&b.kind);
    if (x && y) return x->value.scale() == y->value.scale() && x->value == y->value;
    return a == b;
  }
  static bool calls_a_function(const FormulaExpr& e) {
    if (std::holds_alternative<FormulaExpr::Call>(e.kind)) return true;
    // Operands are followed without a null test, so the tree must be complete.
    if (const auto* u = std::get_if<FormulaExpr::Unary>(&e.kind)) return calls_a_function(*u->operand);
    if (const auto* b = std::get_if<FormulaExpr::Binary>(&e.kind))
      return calls_a_function(*b->left) || calls_a_function(*b->right);
    return false;
  }

  // Declared ahead of cells, which is built from it: members are constructed in the order of their
  // declaration.
  crypto::SeededRandom random_;

 public:
  HashMapResolver cells;
  TestLibrary library;
  FlatFormulas flat;
  // Declared after flat, since it appends to it. This runs before the constructor body stores B1,
  // which does no harm because the cell is looked up during eval.
  std::optional<FlatFormulas::Span> before = flat.append(*compile("B1"));
};

struct Row {
  std::string formula;
  std::string value;
};

TEST_F(Eval, Arithmetic) {
  // The long number is 2^96 - 1, the largest a Decimal holds, so going past it in either direction
  // gives #NUM!. The last product would need 29 decimal places and comes out as 0 at 28. Text that
  // reads as a number takes part in arithmetic, and empty A1 counts as 0.
  const Row rows[] = {
      {"1/0", "#DIV/0!"},
      {"1/0.00", "#DIV/0!"},
      {"1/-0", "#DIV/0!"},
      {"0/5", "0"},
      {"10/4", "2.5"},
      {"1/3", "0.3333333333333333333333333333"},
      {"\"2\"+1", "3"},
      {"\"abc\"+1", "#VALUE!"},
      {"TRUE+1", "2"},
      {"A1+1", "1"},
      {"\"1e2\"*2", "200"},
      {"50%", "0.5"},
      {"-A2", "#VALUE!"},
      {"-\"5\"", "-5"},
      {"+A1", "0"},
      {"-0", "0"},
      {"1.5*2", "3"},
      {"0.1+0.2", "0.3"},
      {"79228162514264337593543950335+1", "#NUM!"},
      {"79228162514264337593543950335*-2", "#NUM!"},
      {"-79228162514264337593543950335-1", "#NUM!"},
      {"79228162514264337593543950335/0.5", "#NUM!"},
      {"0.0000000000000000000000000001*0.5", "0"},
  };
  for (const auto& row : rows) EXPECT_EQ(result(row.formula), row.value) << row.formula;
}

TEST_F(Eval, Powers) {
  // The sign binds tighter than the power, so -2^2 is (-2)^2 = 4. The value of 0.5^-97 is 2^97,
  // beyond the largest number, and an exponent of 2^63 is refused even for base 1.
  const Row rows[] = {
      {"2^0.5", "#NUM!"},
      {"0^-1", "#NUM!"},
      {"2^-2", "0.25"},
      {"0^0", "1"},
      {"(-2)^3", "-8"},
      {"-2^2", "4"},
      {"10^40", "#NUM!"},
      {"3^-1", "0.3333333333333333333333333333"},
      {"0.5^-2", "4"},
      // 0.5^88 cannot be held exactly; 1 over it would be far off, 2^88 is right.
      {"0.5^-88", "309485009821345068724781056"},
      {"0.5^-97", "#NUM!"},
      {"1^2000000000", "1"},
      {"2^2147483647", "#NUM!"},
      {"(-1)^3000000001", "-1"},
      {"0.5^3000000000", "0"},
      {"1^9223372036854775808", "#NUM!"},
      {"2^\"3\"", "8"},
      {"2^TRUE", "2"},
  };
  for (const auto& row : rows) {
    // The time limit rules out multiplying once per unit of the exponent, which would take
    // billions of steps for (-1)^3000000001.
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(result(row.formula), row.value) << row.formula;
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1)) << row.formula;
  }
}

TEST_F(Eval, ErrorsTravelLeftmostFirst) {
  // With two errors the left one wins. An error also goes before a failed conversion: "x"+#NAME?
  // is #NAME?, although the text on the left would by itself give #VALUE!.
  const Row rows[] = {
      {"#REF!+1", "#REF!"}, {"1+#N/A", "#N/A"},      {"#DIV/0!=#N/A", "#DIV/0!"}, {"1/0&#N/A", "#DIV/0!"},
      {"-#NUM!", "#NUM!"},  {"#CYCLE!%", "#CYCLE!"}, {"\"x\"+#NAME?", "#NAME?"},
  };
  for (const auto& row : rows) EXPECT_EQ(result(row.formula), row.value) << row.formula;
}

TEST_F(Eval, ComparisonsAndConcatenation) {
  // Numbers sort below texts and texts below booleans. An empty cell compares like 0, which is why
  // A1<"" holds while A1="" and A1=FALSE do not. Joining uses the displayed number, so 1.50
  // contributes 1.5.
  const Row rows[] = {
      {"\"a\"=\"A\"", "TRUE"},
      {"\"abc\"<\"abd\"", "TRUE"},
      {"\"ab\"<\"abc\"", "TRUE"},
      {"\"É\"=\"é\"", "TRUE"},
      {"\"z\"<\"é\"", "TRUE"},
      {"1<\"a\"", "TRUE"},
      {"\"a\"<TRUE", "TRUE"},
      {"FALSE<TRUE", "TRUE"},
      {"A1=0", "TRUE"},
      {"A1<\"\"", "TRUE"},
      {"A1=\"\"", "FALSE"},
      {"A1=FALSE", "FALSE"},
      {"A1=A9", "TRUE"},
      {"1.0=1", "TRUE"},
      {"2<>2.00", "FALSE"},
      {"-1>=A1", "FALSE"},
      {"1.50&TRUE", "\"1.5TRUE\""},
      {"A1&\"x\"", "\"x\""},
      {"B1&A2&#N/A", "#N/A"},
  };
  for (const auto& row : rows) EXPECT_EQ(result(row.formula), row.value) << row.formula;
}

TEST_F(Eval, CallsGetTheirArgumentsAsEvaluated) {
  EXPECT_EQ(result("A1:B2"), "#VALUE!");
  // Cells arrive row by row: A1, B1, A2, B2.
  EXPECT_EQ(result("ARGS(A1:B2)"), "\"range 2x2: (empty) 2 \"abc\" TRUE;\"");
  // An error in an argument is handed to the function as a value instead of ending the call, so
  // the library decides what to do with it.
  EXPECT_EQ(result("ARGS($B$1, 1/0, A1:A1)"), "\"value: 2;value: #DIV/0!;range 1x1: (empty);\"");
  EXPECT_EQ(result("ARGS()"), "\"\"");
  EXPECT_EQ(result("nope(1)"), "#NAME?");

  // A range this large only comes from a tree built by hand.
  const FormulaExpr whole = FormulaExpr::Range{CellRange(CellRef{0, 0}, CellRef{4294967295u, 4294967295u})};
  std::vector<FormulaExpr> args;
  args.push_back(whole);
  library.calls = 0;
  // The range spans 2^32 rows and 2^32 columns, and their product 2^64 would wrap to 0 in 64 bits.
  // The result has to be #REF! without a call to the library.
  EXPECT_EQ(shown(eval_formula(FormulaExpr::call("ARGS", std::move(args)), cells, library)), "#REF!");
  EXPECT_EQ(library.calls, 0);
  const FormulaArg arg = eval_arg(whole, cells, library);
  EXPECT_EQ(arg.flatten().size(), 1u);
  EXPECT_EQ(shown(*arg.flatten()[0]), "#REF!");
}

// The bound on a range's cells holds for all the ranges of one call together,
// so copies of a large range cannot multiply the work.
TEST_F(Eval, TheRangesOfOneCallShareTheCellBound) {
  // The library knows no N: a call that is made gives #NAME?.
  library.calls = 0;
  // 500,000 and 500,001 cells make 1,000,001, one more than the bound allows. In the next formula
  // the same range is counted twice, for 1,200,000.
  EXPECT_EQ(result("N(A1:A500000, B1:B500001)"), "#REF!");
  EXPECT_EQ(result("N(A1:A600000, 1, A1:A600000)"), "#REF!");
  EXPECT_EQ(library.calls, 0);
  // At the bound the call is made.
  EXPECT_EQ(result("N(A1:A500000, B1:B500000)"), "#NAME?");
  // Exactly one call, because the flat form refuses formulas with functions and so only the tree
  // is evaluated.
  EXPECT_EQ(library.calls, 1);
}

// Counts the cells it is asked for.
class CountingResolver final : public narvo_core::formula::eval::CellResolver {
 public:
  SheetValue resolve(const CellRef&) const override {
    ++resolved;
    return SheetValue(Decimal(1));
  }
  mutable std::uint64_t resolved = 0;
};

// Knows no function, and counts the calls made.
class NamelessLibrary final : public FunctionLibrary {
 public:
  SheetValue call(std::string_view, std::span<const FormulaArg>) const override {
    ++calls;
    return SheetValue(SheetError::Name);
  }
  mutable int calls = 0;
};

// The bound holds for the ranges of one formula's whole evaluation, calls
// inside calls and operators included: past it the formula is #REF! at once,
// before any cell is read or any function called.
TEST_F(Eval, TheRangesOfOneFormulaShareTheCellBound) {
  std::string forty_sums = "=SUM(";
  for (int i = 0; i < 40; ++i) forty_sums += (i == 0 ? "" : ",") + std::string("SUM(A1:J99999)");
  forty_sums += ")";
  // Five characters to open, 40 sums of 14 each, 39 commas and the closing bracket make 605: a
  // short text that asks for almost 40 million cells.
  ASSERT_EQ(forty_sums.size(), 605u);
  struct Row {
    std::string formula;
    std::string value;
    std::uint64_t cells_read;
  };
  // The fourth formula counts 999,999 + 2 cells, just over the bound, despite the nesting. In the
  // last, 4 + 4 + 1 = 9 cells are read: a repeated range is read again, and the right side is read
  // although the left call has already given #NAME?.
  const Row rows[] = {
      // 40 nested sums of a range of 999,990 cells each.
      {forty_sums, "#REF!", 0},
      {"SUM(SUM(A1:A500000), SUM(B1:B500001))", "#REF!", 0},
      {"1 + SUM(A1:A600000) * -SUM(B1:B600000)", "#REF!", 0},
      {"SUM(SUM(SUM(A1:A999999)), 1/0, A1:A2)", "#REF!", 0},
      // Up to the bound every cell is read once.
      {"SUM(SUM(A1:A500000), SUM(B1:B500000))", "#NAME?", 1'000'000},
      {"SUM(A1:B2) + SUM(A1:B2, C3)", "#NAME?", 9},
  };
  for (const auto& row : rows) {
    auto expr = compile(row.formula);
    ASSERT_TRUE(expr) << row.formula;
    // Fresh counters for each formula, so the numbers of one row do not leak into the next.
    CountingResolver counting;
    NamelessLibrary nameless;
    EXPECT_EQ(shown(eval_formula(*expr, counting, nameless)), row.value) << row.formula;
    EXPECT_EQ(counting.resolved, row.cells_read) << row.formula;
    if (row.value == "#REF!") {
      EXPECT_EQ(nameless.calls, 0) << row.formula;
    }
  }
}

TEST_F(Eval, TreesDeeperThanTheBoundGiveNum) {
  // Builds a tree of n levels, one number under n - 1 negations, from the inside out. With n =
  // 1000 there are 999 negations, hence -1.
  auto chain = [](std::size_t n) {
    FormulaExpr e = FormulaExpr::Number{Decimal(1)};
    for (std::size_t i = 1; i < n; ++i) e = FormulaExpr::unary(UnaryOp::Neg, std::move(e));
    return e;
  };
  EXPECT_EQ(shown(eval_formula(chain(1000), cells, library)), "-1");
  EXPECT_EQ(shown(eval_formula(chain(1001), cells, library)), "#NUM!");
  EXPECT_EQ(shown(eval_formula(chain(200'000), cells, library)), "#NUM!");
  // Flat only within the bound; past it the tree gives the error.
  const std::size_t held = flat.size();
  EXPECT_EQ(shown(flat.eval(*flat.append(chain(1000)), cells)), "-1");
  EXPECT_FALSE(flat.append(chain(1001)));
  // The accepted chain adds one step per node, 1000 in all, and the refused one must not leave a
  // partial formula behind.
  EXPECT_EQ(flat.size(), held + 1000) << "a refused tree leaves no steps";

  // Not even a library that would hide the error sees it.
  std::vector<FormulaExpr> args;
  // The argument alone is within the bound; the call around it adds the level that makes 1001.
  args.push_back(chain(1000));
  library.calls = 0;
  EXPECT_EQ(shown(eval_formula(FormulaExpr::call("ARGS", std::move(args)), cells, library)), "#NUM!");
  EXPECT_EQ(library.calls, 0);
}

// ---- Generated formulas against python3's exact fractions ----------------

class OperatorFormulas {
 public:
  // With the same standard library, a seed gives the same formulas on every run, so a failure can
  // be repeated.
  explicit OperatorFormulas(std::uint64_t seed) : rng_(seed) {}

  // A tree and the same computation as a python expression over Fractions.
  std::pair<FormulaExpr, std::string> make(int budget) {
    // A spent budget forces a leaf, which ends the recursion; otherwise one draw in three stops
    // early, so the trees vary in shape.
    if (budget <= 0 || pick(3) == 0) return leaf();
    const int what = pick(10);
    if (what == 0) {
      auto [e, py] = make(budget - 1);
      return {FormulaExpr::unary(UnaryOp::Neg, std::move(e)), "neg(" + py + ")"};
    }
    if (what == 1) {
      auto [e, py] = make(budget - 1);
      return {FormulaExpr::unary(UnaryOp::Percent, std::move(e)), "pct(" + py + ")"};
    }
    static const BinaryOp OPS[] = {BinaryOp::Add, BinaryOp::Sub, BinaryOp::Mul, BinaryOp::Div, BinaryOp::Pow};
    static const char* NAMES[] = {"add", "sub", "mul", "div", "pw"};
    const int op = pick(5);
    // The left side is drawn in a statement of its own, before the right. As arguments of a single
    // call, their order would be up to the compiler and the formulas could differ.
    auto [l, lpy] = make(budget - 1);
    // Three powers in four get a whole exponent from -3 to 4. The rest take any subtree, which
    // also brings in fractional exponents that must give #NUM!.
    auto [r, rpy] = op == 4 && pick(4) != 0 ? small_exponent() : make(budget - 1);
    return {FormulaExpr::binary(OPS[op], std::move(l), std::move(r)),
            std::string(NAMES[op]) + "(" + lpy + "," + rpy + ")"};
  }

 private:
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }

  std::pair<FormulaExpr, std::string> leaf() {
    static const char* SHORT_DECIMALS[] = {"0.5", "1.25", "2.5", "0.1", "3.75", "0.05", "12.125", "0.2"};
    const std::string text = pick(2) == 0 ? std::to_string(pick(13)) : SHORT_DECIMALS[pick(8)];
    // Python gets the number as quoted text, so F('0.1') is exactly one tenth and not the nearest
    // binary fraction.
    return {FormulaExpr::Number{*Decimal::parse(text)}, "F('" + text + "')"};
  }

  std::pair<FormulaExpr, std::string> small_exponent() {
    const int n = pick(8) - 3;
    FormulaExpr e = FormulaExpr::Number{Decimal(n < 0 ? -n : n)};
    if (n < 0) e = FormulaExpr::unary(UnaryOp::Neg, std::move(e));
    return {std::move(e), "F(" + std::to_string(n) + ")"};
  }

  std::mt19937_64 rng_;
};

// Computes each expression exactly, and chk gives up with SKIP where a step could depend on
// rounding: 1/3 has no form with at most 28 decimals. A size of 2^96 or more is #NUM!. Errors are
// raised as exceptions, and since Python evaluates arguments from left to right, the leftmost one
// is reported. The output uses the fewest decimals that hold the value, like the display of a
// number.
constexpr const char* FRACTIONS_PROGRAM = R"(
import sys
from fractions import Fraction as F
LIM = 2**96 - 1
class Skip(Exception): pass
class Num(Exception): pass
class Div0(Exception): pass
def digits(x):
    # the least scale that holds x, or None
    for s in range(29):
        m = x * 10**s
        if m.denominator == 1:
            return s, m.numerator
    return None
def chk(x):
    if abs(x) >= 2**96: raise Num()
    if abs(x) > LIM - 1: raise Skip()
    d = digits(x)
    if d is None or abs(d[1]) > LIM: raise Skip()
    return x
def neg(a): return -a
def pct(a): return chk(a / 100)
def add(a, b): return chk(a + b)
def sub(a, b): return chk(a - b)
def mul(a, b): return chk(a * b)
def div(a, b):
    if b == 0: raise Div0()
    return chk(a / b)
def pw(a, b):
    if b.denominator != 1: raise Num()
    if a == 0 and b < 0: raise Num()
    if abs(b) > 64: raise Skip()
    return chk(a ** int(b))
def show(x):
    s, m = digits(x)
    sign = '-' if m < 0 else ''
    t = str(abs(m)).rjust(s + 1, '0')
    return sign + (t[:-s] + '.' + t[-s:] if s else t)
for line in sys.stdin:
    try:
        print(show(eval(line)))
    except Skip: print('SKIP')
    except Num: print('#NUM!')
    except Div0: print('#DIV/0!')
)";

TEST_F(Eval, OperatorFormulasMatchExactFractions) {
  OperatorFormulas maker(117);
  std::vector<std::string> formulas;
  std::string program_input;
  for (int i = 0; i < 4000; ++i) {
    auto [tree, py] = maker.make(5);
    // The tree is rendered to text and compiled again by result, so a wrong bracket in rendering
    // or parsing would show up here as a wrong value.
    formulas.push_back(narvo_core::formula::render::render(tree));
    program_input += py + "\n";
  }
  auto run = outside_tool::run_tool(
      {"python3", "-c", FRACTIONS_PROGRAM},
      {reinterpret_cast<const std::uint8_t*>(program_input.data()), program_input.size()});
  ASSERT_EQ(run.exit_code, 0) << "python3 is needed (Debian package python3): " << run.error;
  const auto expected = outside_tool::words(run.out);
  // Each input line prints one word without spaces, so words and formulas pair up by position.
  ASSERT_EQ(expected.size(), formulas.size());

  std::size_t compared = 0;
  for (std::size_t i = 0; i < formulas.size(); ++i) {
    if (expected[i] == "SKIP") continue;
    ASSERT_EQ(result("=" + formulas[i]), expected[i]) << formulas[i];
    ++compared;
  }
  // Makes sure the comparison means something: if most formulas were skipped, the test would
  // otherwise pass almost unchecked.
  EXPECT_GT(compared, formulas.size() / 2);
}

}  // namespace
