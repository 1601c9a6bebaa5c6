// Our derivatives, before and after simplification, against sympy's at a few points.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "helpers.hpp"
#include "outside_tool/outside_tool.hpp"
#include "zelto_expr/derivar.hpp"
#include "zelto_expr/eval.hpp"
#include "zelto_expr/parse.hpp"
#include "zelto_expr/render.hpp"
#include "zelto_expr/simplificar.hpp"

namespace {

using namespace zelto_test;

// SCRIPT holds the same three numbers in the same order, and results are paired by position, so
// both lists must change together. Each point is positive, for the logarithms and x^x, and below
// 2, inside the domain of asin(x / 2); none is 1, where abs(x - 1) has its corner.
constexpr double POINTS[] = {0.3, 0.7, 1.9};

// Prints one line of three numbers for each formula read. Declaring x real lets sympy derive Abs
// into a plain sign, and repr writes enough digits for the double to be read back unchanged.
constexpr const char* SCRIPT = R"(
import sys
import sympy
x = sympy.Symbol('x', real=True)
points = [0.3, 0.7, 1.9]
for line in sys.stdin:
    d = sympy.diff(sympy.sympify(line.strip(), locals={'x': x}), x)
    print(' '.join(repr(float(d.subs(x, p).evalf(30))) for p in points))
)";

// The same function in both notations. A bare log(x) is base ten in ours but natural in sympy, so
// the second column spells out the base.
struct Formula {
  const char* ours;
  const char* sympy;
};

// EXPECT is used because ASSERT cannot return from a function with a result. After a failure NAN
// goes back, and the caller's comparison fails too.
double at(const zelto_expr::ast::Expr& e, double x) {
  auto v = zelto_expr::eval::evaluar(e, zelto_expr::eval::Mapa().con("x", Valor::numero(ap(x))));
  EXPECT_TRUE(v) << zelto_expr::render(e) << " at " << x << ": " << describe(v);
  return v ? v->magnitud.a_f64() : NAN;
}

TEST(DerivarSympy, AgreesAtSamplePoints) {
  const Formula formulas[] = {
      {"sin(x) * x^2", "sin(x)*x**2"},
      {"x^x", "x**x"},
      {"2^x / x", "2**x/x"},
      {"ln(x^2 + 1)", "log(x**2 + 1)"},
      {"log(x, 3) * exp(-x)", "log(x, 3)*exp(-x)"},
      {"log(x) + log2(x) - log10(x^3)", "log(x, 10) + log(x, 2) - log(x**3, 10)"},
      {"sqrt(x) - cbrt(x)", "sqrt(x) - cbrt(x)"},
      {"tan(x) + atan(x)", "tan(x) + atan(x)"},
      {"asin(x / 2) - acos(x / 3)", "asin(x/2) - acos(x/3)"},
      {"sinh(x) * cosh(x) / tanh(x)", "sinh(x)*cosh(x)/tanh(x)"},
      {"abs(x - 1) * x", "Abs(x - 1)*x"},
      {"(x + 1) / (x - 2)^2", "(x + 1)/(x - 2)**2"},
      {"-x^3 + 50 % * x - +x", "-x**3 + x/2 - x"},
      {"exp(sin(x))^2 * cos(x)", "exp(sin(x))**2*cos(x)"},
      {"x^(1 / x) + 3^(2 * x)", "x**(1/x) + 3**(2*x)"},
      {"log(x^2 + 1, x + 2)", "log(x**2 + 1, x + 2)"},
      {"log(3, x + 1) * x", "log(3, x + 1)*x"},
  };
  std::string input;
  for (const Formula& f : formulas) input += std::string(f.sympy) + "\n";
  auto run = outside_tool::run_tool({"python3", "-c", SCRIPT},
                                    {reinterpret_cast<const std::uint8_t*>(input.data()), input.size()});
  ASSERT_EQ(run.exit_code, 0) << "python3 with sympy is needed (Debian package python3-sympy): " << run.error;
  const auto values = outside_tool::words(run.out);
  // The indexing below relies on this exact count: 17 formulas at 3 points make 51 numbers.
  ASSERT_EQ(values.size(), std::size(formulas) * std::size(POINTS));
  for (std::size_t i = 0; i < std::size(formulas); ++i) {
    auto f = zelto_expr::parse::parsear(formulas[i].ours);
    ASSERT_TRUE(f) << formulas[i].ours;
    const auto d = zelto_expr::derivar(*f, "x").value();
    const auto s = zelto_expr::simplificar(d);
    for (std::size_t j = 0; j < std::size(POINTS); ++j) {
      // Values lie formula by formula, so formula 2 at point 1 is number 2 * 3 + 1 = 7.
      const double expected = std::stod(values[i * std::size(POINTS) + j]);
      // Relative for large values and absolute for small ones: 50 allows an error of 5e-8, while
      // 0.01 still allows 1e-9.
      const double tolerance = 1e-9 * std::max(1.0, std::abs(expected));
      EXPECT_NEAR(at(d, POINTS[j]), expected, tolerance) << formulas[i].ours << " at " << POINTS[j];
      EXPECT_NEAR(at(s, POINTS[j]), expected, tolerance)
          << formulas[i].ours << " simplified to " << zelto_expr::render(s) << " at " << POINTS[j];
    }
  }
}

}  // namespace
