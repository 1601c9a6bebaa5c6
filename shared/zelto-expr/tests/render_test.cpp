/*
 * Turns expression trees into text with render and checks it two ways: against the exact string
 * wanted, and by reading the text back. Trees come from parsed_tree or are put together node by
 * node with the Expr factories. Reading back compares trees where the literals survive printing,
 * and values where a number comes back as an expression instead.
 */
#include "zelto_expr/render.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "helpers.hpp"
#include "tree.hpp"
#include "zelto_expr/derivar.hpp"
#include "zelto_expr/eval.hpp"
#include "zelto_expr/parse.hpp"

namespace {

using namespace zelto_test;
using zelto_expr::render;
using zelto_expr::ast::Expr;
using zelto_expr::parse::parsear;

// Parentheses stay where dropping them would regroup the formula: subtraction groups to the left,
// so 1 - (2 - 3) keeps them and (1 - 2) - 3 does not, while powers group to the right and 2^(3^2)
// loses them.
TEST(Render, FewestParentheses) {
  const std::pair<const char*, const char*> cases[] = {
      {"(1 + 2) * 3", "(1 + 2) * 3"},
      {"1 + 2 * 3", "1 + 2 * 3"},
      {"(1 - 2) - 3", "1 - 2 - 3"},
      {"1 - (2 - 3)", "1 - (2 - 3)"},
      {"2^(3^2)", "2^3^2"},
      {"(2^3)^2", "(2^3)^2"},
      {"-(x^2)", "-x^2"},
      {"(-x)^2", "(-x)^2"},
      {"2 * (-x)", "2 * -x"},
      {"2^(-x)", "2^(-x)"},
      {"(x + 1)%", "(x + 1)%"},
      {"50 %", "50%"},
      {"(a < b) + 1", "(a < b) + 1"},
      {"a < (b < c)", "a < (b < c)"},
      {"x en km", "x en km"},
      {"max(a, b + 1)", "max(a, b + 1)"},
      {"sin()", "sin()"},
      {"x / (y * z) % 2", "x / (y * z) % 2"},
      {"a <> b", "a <> b"},
      {"-(-x)", "--x"},
      {"5 km + 2 m^2", "5 km + 2 m^2"},
      {"x km", "x * 1 km"},
  };
  for (const auto& [formula, text] : cases) EXPECT_EQ(render(parsed_tree(formula)), text) << formula;
}

// Trees the parser cannot build: a conversion inside an operator, and numbers
// with a sign or a unit under a power.
TEST(Render, BuiltTrees) {
  using zelto_expr::mult;
  using zelto_expr::pot;
  const Expr x = Expr::variable("x");
  // Without the parentheses, en would apply to the whole product.
  EXPECT_EQ(render(mult(Expr::numero(value("2")), Expr::en(x, unit("km")))), "2 * (x en km)");
  // Bare, -2^x would read as -(2^x).
  EXPECT_EQ(render(pot(Expr::numero(value("-2")), x)), "(-2)^x");
  EXPECT_EQ(render(pot(Expr::numero(value("2", "km")), Expr::numero(value("2")))), "(2 km)^2");
  EXPECT_EQ(render(pot(x, Expr::numero(value("-1")))), "x^-1");
  // Printed bases read back to the value of the tree as built.
  EXPECT_EQ(describe(zelto_expr::eval::calcular("(-2)^3", zelto_expr::eval::SinVariables())), "-8");
}

// A number no literal can write prints as an expression of that value.
TEST(Render, NumbersWithoutALiteralReadBackAsNumbers) {
  const std::pair<double, const char*> cases[] = {{INFINITY, "inf"}, {-INFINITY, "-inf"}, {NAN, "NaN"}};
  for (const auto& [x, shown] : cases) {
    for (const char* unit_text : {"", "km"}) {
      const Expr t = Expr::numero(value(ap(x), unit_text));
      // The product makes the number an operand, so its text must hold together beside *. Doubling
      // leaves inf, -inf and NaN as they are, so the result still shows the same number.
      const std::string text = render(zelto_expr::mult(t, Expr::numero(value("2"))));
      auto back = zelto_expr::eval::calcular(text, zelto_expr::eval::SinVariables());
      ASSERT_TRUE(back) << text << ": " << describe(back);
      EXPECT_EQ(describe(back), "≈" + std::string(shown) + (*unit_text ? std::string(" ") + unit_text : "")) << text;
    }
  }
}

// Printing, then parsing, gives the tree back for exact numbers and units
// that read back.
TEST(Render, ReadsBack) {
  const char* formulas[] = {
      "1 + 2 * 3 - 4 / 5 % 6",
      "-2^2 + +x",
      "2^-1^x",
      "(1 < 2) = 3 <> (4 >= 5)",
      "x <= y > z",
      "50 % de 8",
      "7 % 2",
      "(x + 1)% * 2",
      "x^2% + 1",
      "max(a, b; c) - sin()",
      "(2 + 3) m * x km",
      "3 km en m",
      "5 m^2 / (2 s)",
      "10 USD + x",
      "x^(y^z) - (x^y)^z",
      "-(a + b) * -(c - d)",
      "a - (b + c) - (d - e)",
      "a / (b / c) / d",
      "sqrt(x^2 + y^2) en km",
      "(x%)%",
      "((50%)%)% * 3",
  };
  for (const char* formula : formulas) {
    const Expr t = parsed_tree(formula);
    const std::string text = render(t);
    auto back = parsear(text);
    ASSERT_TRUE(back) << formula << " -> " << text << ": " << describe(back.error());
    // Trees are compared, not texts, so a lost grouping such as a - b + c for a - (b + c) fails
    // even though it parses.
    EXPECT_EQ(*back, t) << formula << " -> " << text << ": " << tree(*back) << " vs " << tree(t);
  }
}

}  // namespace
