// Cell formulas as users type them and sheets store them: what parses renders
// to text that parses again to a tree rendering the same, with the same value;
// evaluation repeats itself; errors point into the text.

#include <cstdint>
#include <string>
#include <vector>

#include "crypto/random.hpp"
#include "fuzzing/target.hpp"
#include "narvo_core/formula/ast.hpp"
#include "narvo_core/formula/dependencies.hpp"
#include "narvo_core/formula/eval.hpp"
#include "narvo_core/formula/lex.hpp"
#include "narvo_core/formula/parse.hpp"
#include "narvo_core/formula/render.hpp"

namespace {

using fuzzing::check;
using narvo_core::formula::ast::FormulaArg;
using narvo_core::formula::ast::FormulaExpr;
using narvo_core::value::SheetValue;

// A call's value names it and its arguments, so evaluation order and range
// reading show in the result.
class NamingLibrary final : public narvo_core::formula::eval::FunctionLibrary {
 public:
  SheetValue call(std::string_view name, std::span<const FormulaArg> args) const override {
    std::string out(name);
    for (const auto& arg : args) {
      for (const auto* value : arg.flatten()) out += "," + value->to_display_string();
    }
    return SheetValue(out);
  }
};

const narvo_core::formula::eval::HashMapResolver& cells() {
  static const auto resolver = [] {
    static crypto::SeededRandom random(1);
    narvo_core::formula::eval::HashMapResolver r(random);
    r.values[narvo_core::cell::CellRef{0, 0}] = SheetValue(decimal::Decimal(3));
    r.values[narvo_core::cell::CellRef{1, 1}] = SheetValue("x");
    r.values[narvo_core::cell::CellRef{2, 0}] = SheetValue(narvo_core::value::SheetError::DivZero);
    return r;
  }();
  return resolver;
}

// The cells the tree's ranges cover together; evaluating a million-cell range
// is correct but too slow to repeat many times a second.
std::uint64_t range_cells(const FormulaExpr& tree) {
  std::uint64_t total = 0;
  std::vector<const FormulaExpr*> stack{&tree};
  while (!stack.empty()) {
    const FormulaExpr* node = stack.back();
    stack.pop_back();
    if (const auto* range = std::get_if<FormulaExpr::Range>(&node->kind)) {
      total += narvo_core::formula::cell_count(range->range);
    } else if (const auto* unary = std::get_if<FormulaExpr::Unary>(&node->kind)) {
      stack.push_back(unary->operand.get());
    } else if (const auto* binary = std::get_if<FormulaExpr::Binary>(&node->kind)) {
      stack.push_back(binary->left.get());
      stack.push_back(binary->right.get());
    } else if (const auto* call = std::get_if<FormulaExpr::Call>(&node->kind)) {
      for (const auto& arg : call->args) stack.push_back(&arg);
    }
  }
  return total;
}

}  // namespace

FUZZ_TARGET(cell_formula) {
  namespace formula = narvo_core::formula;
  const auto text = fuzzing::as_text(data, size);
  if (auto tokens = formula::lex::tokenize(text); !tokens) {
    check(tokens.error().position < text.size(), "a lexical error points into the text");
  }
  const auto tree = formula::compile(text);
  if (!tree) return 0;
  check(tree->depth() <= formula::MAX_DEPTH + 1, "parsed trees stay within the nesting bound");
  const FormulaExpr copy = *tree;
  check(copy == *tree, "a copy equals its original");

  const std::string rendered = formula::render::render(*tree);
  const auto back = formula::compile(rendered);
  check(back.has_value(), "a rendered formula parses");
  check(formula::render::render(*back) == rendered, "a rendered formula renders the same");

  if (range_cells(*tree) > 4096) return 0;
  const NamingLibrary library;
  const SheetValue value = formula::eval::eval_formula(*tree, cells(), library);
  check(formula::eval::eval_formula(*tree, cells(), library) == value, "evaluation repeats itself");
  check(formula::eval::eval_formula(*back, cells(), library) == value, "a rendered formula has the same value");
  (void)formula::dependencies(*tree);
  return 0;
}
