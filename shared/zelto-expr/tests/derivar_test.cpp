#include "zelto_expr/derivar.hpp"

#include <gtest/gtest.h>

#include "helpers.hpp"
#include "tree.hpp"
#include "zelto_expr/parse.hpp"

namespace {

using namespace zelto_test;
using zelto_expr::derivar;
using zelto_expr::ast::Expr;
using zelto_expr::parse::parsear;

Expr num(const char* text) {
  return Expr::numero(value(text));
}

struct Case {
  const char* formula;
  const char* variable;
  // The expected tree, written so that the parser builds it.
  const char* derivative;
};

// The derivatives are left exactly as the rules build them.
TEST(Derivar, RulesBuildTheirTreesUnsimplified) {
  const Case cases[] = {
      {"x", "x", "1"},
      {"x", "y", "0"},
      {"5 km", "x", "0"},
      {"x^3", "x", "(3 * x^(3 - 1)) * 1"},
      {"2^x", "x", "(2^x * ln(2)) * 1"},
      {"x^x", "x", "x^x * (1 * ln(x) + (x * 1) / x)"},
      {"sin(x)", "x", "cos(x) * 1"},
      {"-x", "x", "-1"},
      {"+x", "x", "1"},
      {"x en m", "x", "1"},
      {"x < 3", "x", "0"},
      {"x % 2", "x", "0"},
      {"piso(x)", "x", "0"},
      // A base that varies: d/dy ln(x)/ln(y).
      {"log(x, y)", "y", "0 / (x * ln(y)) - ln(x) * 1 / (y * ln(y)^2)"},
      {"log(x, 2)", "x", "1 / (x * ln(2))"},
      {"log(x)", "x", "1 / (x * ln(10))"},
      {"x * y", "x", "1 * y + x * 0"},
      {"x / y", "y", "(0 * y - x * 1) / y^2"},
      {"x - y", "y", "0 - 1"},
      {"x %", "x", "1 / 100"},
      {"tan(x)", "x", "1 / cos(x)^2"},
      {"exp(x)", "x", "exp(x) * 1"},
      {"abs(x)", "x", "signo(x) * 1"},
      {"asin(x)", "x", "1 / sqrt(1 - x^2)"},
      {"atan(x)", "x", "1 / (1 + x^2)"},
      {"sinh(x)", "x", "cosh(x) * 1"},
      {"cosh(x)", "x", "sinh(x) * 1"},
      {"tanh(x)", "x", "1 / cosh(x)^2"},
      {"log2(x)", "x", "1 / (x * ln(2))"},
      {"log10(x)", "x", "1 / (x * ln(10))"},
      {"sqrt(x)", "x", "1 / (2 * sqrt(x))"},
      {"ln(x)", "x", "1 / x"},
      // A rebuilt call keeps every argument of the original.
      {"sin(x, y)", "x", "cos(x, y) * 1"},
      {"max(x, 1)", "x", "0"},
      {"mod(x, 2)", "x", "0"},
      // Calls without arguments have nothing to derive.
      {"sin()", "x", "0"},
      {"log()", "x", "0"},
      {"cbrt()", "x", "0"},
  };
  for (const Case& c : cases) {
    const Expr d = derivar(parsed_tree(c.formula), c.variable).value();
    const Expr expected = parsed_tree(c.derivative);
    EXPECT_EQ(d, expected) << c.formula << " by " << c.variable << ": " << tree(d);
  }
}

// Minus one is a number multiplied in front, not a sign node, and 2/3 stays a quotient.
TEST(Derivar, ConstantsAreNumbers) {
  using zelto_expr::div;
  using zelto_expr::llama;
  using zelto_expr::mult;
  using zelto_expr::pot;
  const Expr x = Expr::variable("x");
  std::vector<Expr> args;
  args.push_back(x);
  const Expr cos_rule = mult(num("-1"), mult(llama("sin", args), num("1")));
  EXPECT_EQ(derivar(parsed_tree("cos(x)"), "x").value(), cos_rule);
  const Expr acos_rule =
      mult(num("-1"), div(num("1"), llama("sqrt", {zelto_expr::resta(num("1"), pot(x, num("2")))})));
  EXPECT_EQ(derivar(parsed_tree("acos(x)"), "x").value(), acos_rule);
  const Expr cbrt_rule = div(num("1"), mult(num("3"), pot(x, div(num("2"), num("3")))));
  EXPECT_EQ(derivar(parsed_tree("cbrt(x)"), "x").value(), cbrt_rule);
}

TEST(Derivar, GradientFollowsTheNamesGiven) {
  const std::vector<std::string> names = {"x", "y"};
  const auto g = zelto_expr::gradiente(parsed_tree("x * y"), names).value();
  ASSERT_EQ(g.size(), 2u);
  EXPECT_EQ(g[0], parsed_tree("1 * y + x * 0"));
  EXPECT_EQ(g[1], parsed_tree("0 * y + x * 1"));
}

TEST(Derivar, DependeLooksEverywhere) {
  using zelto_expr::depende;
  EXPECT_TRUE(depende(parsed_tree("max(1, -(2 * x)%) en m"), "x"));
  EXPECT_TRUE(depende(parsed_tree("1 < 2^x"), "x"));
  EXPECT_FALSE(depende(parsed_tree("sin(xx) + X"), "x"));
  EXPECT_FALSE(depende(parsed_tree("5 km"), "km"));
}

// The input is read only: deriving leaves it equal to a copy taken before.
TEST(Derivar, LeavesTheInputAlone) {
  const Expr f = parsed_tree("x^x * sin(x) / log(x, 3)");
  const Expr before = f;
  (void)derivar(f, "x");
  EXPECT_EQ(f, before);
}

}  // namespace
