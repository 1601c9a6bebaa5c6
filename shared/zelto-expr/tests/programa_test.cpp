#include "zelto_expr/programa.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "compact/compact.hpp"
#include "helpers.hpp"
#include "zelto_expr/eval.hpp"
#include "zelto_expr/parse.hpp"

namespace {

using namespace zelto_test;
using zelto_expr::eval::Mapa;
using zelto_expr::programa::Programa;
using zelto_expr::valor::Resultado;

constexpr std::string_view VARIABLES[] = {"x", "y"};

// The stored form tells magnitudes apart to the bit: a double's raw bytes,
// an exact value's digits with their scale.
std::string bits_of(const Resultado& r) {
  if (!r) return describe(r.error());
  const auto bytes = compact::encode_compact(*r);
  return std::string(bytes.begin(), bytes.end());
}

// The tree evaluator with x and y as plain approximate numbers, and the program.
struct Both {
  Resultado tree;
  Resultado compiled;
  double compiled_f64;
};

Both evaluated(const zelto_expr::ast::Expr& tree, const Programa& program, double x, double y) {
  const Mapa vars = Mapa().con("x", Valor::numero(ap(x))).con("y", Valor::numero(ap(y)));
  const double inputs[] = {x, y};
  return {zelto_expr::eval::evaluar(tree, vars), program.evaluar(inputs), program.evaluar_f64(inputs)};
}

// What evaluar_f64 must give for a result.
double expected_f64(const Resultado& r) {
  if (!r || !r->dimension.es_adimensional()) return std::numeric_limits<double>::quiet_NaN();
  return r->magnitud.a_f64();
}

bool same_double(double a, double b) {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

constexpr std::string_view ONLY_X[] = {"x"};

// The bulk call against the per-value one, bit for bit, with x alone free and
// the samples repeated past two blocks and a part of one.
void agrees_in_bulk(std::string_view text, std::span<const double> samples) {
  const auto tree = zelto_expr::parse::parsear(text);
  if (!tree || samples.empty()) return;
  const Programa program = Programa::compilar(*tree, ONLY_X);
  std::vector<double> xs(150);
  for (std::size_t i = 0; i < xs.size(); ++i) xs[i] = samples[i % samples.size()];
  std::vector<double> bulk(xs.size());
  program.evaluar_f64_lote(xs, bulk);
  for (std::size_t i = 0; i < xs.size(); ++i) {
    EXPECT_TRUE(same_double(bulk[i], program.evaluar_f64(std::span<const double>(&xs[i], 1))))
        << text << " in bulk at x = " << xs[i] << ": " << bulk[i];
  }
}

// Checks every sample of one text; false when the text does not parse.
bool agrees(std::string_view text, std::span<const double> samples) {
  const auto tree = zelto_expr::parse::parsear(text);
  if (!tree) return false;
  const Programa program = Programa::compilar(*tree, VARIABLES);
  for (double x : samples) {
    for (double y : {-1.5, 2.0}) {
      const Both r = evaluated(*tree, program, x, y);
      EXPECT_EQ(bits_of(r.compiled), bits_of(r.tree)) << text << " at x = " << x << ", y = " << y;
      EXPECT_TRUE(same_double(r.compiled_f64, expected_f64(r.tree)))
          << text << " at x = " << x << ": " << r.compiled_f64 << " for " << describe(r.tree);
    }
  }
  agrees_in_bulk(text, samples);
  return true;
}

const std::vector<double>& samples() {
  static const std::vector<double> all = {
      0.0, -0.0, 1.0, -1.0, 2.0, 0.5, -2.5, 3.0, 0.7, 1e-310, 1e-200, 1e20, 1e300, -1e308,
      2147483647.0, -2147483648.0, 3e9, 3.141592653589793, std::numeric_limits<double>::infinity(),
      -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN(),
      // Not-a-numbers of the other sign and with a payload come out as the one quiet NaN.
      -std::numeric_limits<double>::quiet_NaN(), std::bit_cast<double>(std::uint64_t{0xfff8'0000'0000'0005}),
  };
  return all;
}

// Plain numbers, exact literals beside doubles, units, presentation units,
// currencies, comparisons and every kind of failure, each with x and y free.
TEST(Programa, AgreesWithTheTreeEvaluatorToTheBit) {
  const char* texts[] = {
      // Plain arithmetic on doubles, with exact and approximate constants on either side.
      "x", "-x", "+x", "x %", "x + 1", "1 + x", "x - 0.1", "0.1 - x", "x * 3", "3 * x", "x / 5", "5 / x",
      "x / 0", "x / (0 * pi)", "x / (2 - 2)", "0 / x", "x + y", "x - y", "x * y", "x / y", "x % y", "x % 3",
      "7 % x", "x % 0", "x % 2.5", "-x^2", "x^2", "x^3", "x^-1", "x^0", "x^0.5", "x^y", "y^x", "2^x", "pi^x",
      "0.5^x", "x^2147483647", "x^-2147483648", "x^2147483648", "x^3e9", "x^(1/3)", "x^(2 + 0)", "x^2.0",
      "x^(4/2)", "(x + 1)^2", "x^2^2", "2^3^x", "50 % de x", "x % de 8", "20 % + x", "x * 1e-28",
      "x + 79228162514264337593543950335", "x * 0.0000000000000000000000000001", "(x*x - 1)/(x - 1)",
      // Functions, with their aliases, arities, domains and exact or approximate arguments.
      "sin(x)", "cos(x)", "tan(x)", "asin(x)", "acos(x / 4)", "atan(x)", "sinh(x)", "cosh(x)", "tanh(x)",
      "exp(x)", "exp(-x/5)", "ln(x)", "log(x)", "log10(x)", "log2(x)", "log(x, 2)", "log(8, x)", "log(x, y)",
      "log(x, 1)", "log(x, y, 3)", "atan2(x, 1)", "atan2(1, x)", "atan2(x, y)", "sqrt(x)", "cbrt(x)",
      "abs(x)", "signo(x)", "piso(x)", "techo(x)", "redondear(x)", "redondear(x, 2)", "redondear(x, y)",
      "redondear(2.675, x)", "redondear(x, 2147483647)", "redondear(x, 1 m)", "min(x, y)", "max(x, 0)",
      "min(0, x)", "max(x, y, 1)", "min(x)", "mod(x, 3)", "mod(7, x)", "mod(x, y)", "mod(x, 0)", "seno(x)",
      "RAÍZ(x)", "sin(x, 2)", "sqrt()", "sin(pi*x)*exp(-x/5)", "max(1/0, x)", "min(x, 1/0)",
      "sqrt(x^2 + 1) * sin(pi*x/3) - cos(x/7)^2 + exp(-x*x/50) * (3.5*x - 2.25) / (1 + abs(x))",
      // Comparisons give exact truths.
      "x < 2", "x = x", "x != y", "x <= y", "x > 0", "x >= 1/0", "(x < y) + 0.5",
      // Units, presentation units, temperatures, currencies and conversions.
      "x km", "x km en m", "(x + 1) m", "2 km * x", "x * 2 km", "x / 2 km", "2 km / x", "x + 2 km",
      "2 km + x km", "x m^2 en km^2", "sqrt(x m^2)", "x °", "sin(x °)", "90 ° + x", "x + 90 °", "x °C",
      "-(x °C)", "x °C + 5 °C", "x °C en K", "x USD * 2", "x USD + 3 EUR", "x USD / 2 USD", "x ^ 2 m",
      "(2 m)^x", "x en m", "5 km en s", "x * tiempo", "-(3 km) * x", "x % km", "abs(x km)", "piso(x km)",
      "redondear(x km, 1)", "min(x km, 1 m)", "max(x, 1 m)", "mod(x km, 300 m)", "atan2(x km, 1 m)",
      "signo(x km)", "50 % de x km", "x km %",
      // Names the program is not given, constants and errors in constants.
      "z", "x + z", "z + 1/0", "1/0 + z", "x + 1/0", "1/0 + x", "x * sqrt(-1)", "exp(1000) * x", "5",
      "pi", "2 + 3", "1/0", "x - (1 m + 1 s)",
      // Not-a-numbers whose sign the order of the operands decided.
      "(sqrt(x*x) + -x*x)", "x^3 + x^-2", "(-((x*x - x^2) * x^2) + (((pi + 2) - -x) % pi))", "-x * y",
  };
  std::size_t parsed = 0;
  for (const char* text : texts) parsed += agrees(text, samples()) ? 1 : 0;
  EXPECT_GT(parsed, std::size(texts) - 5);
}

// Random formulas over a grammar of the language's pieces, at random points.
TEST(Programa, AgreesOnRandomFormulas) {
  std::mt19937_64 random(20261216);
  const char* atoms[] = {"x", "y", "x", "y", "2", "0.5", "3", "0", "pi", "1e3", "7", "2 km", "1 m", "90 °",
                         "5 °C", "3 USD", "-1", "2.25", "z"};
  const char* binary[] = {" + ", " - ", " * ", " / ", " ^ ", " % ", " < ", " = ", " >= "};
  const char* unary[] = {"sin", "cos", "exp", "ln", "sqrt", "abs", "piso", "redondear", "signo", "atan",
                         "tanh", "cbrt", "log"};
  const char* two[] = {"atan2", "mod", "min", "max", "log", "redondear"};
  auto pick = [&](auto& list) { return std::string(list[random() % std::size(list)]); };
  std::function<std::string(int)> formula = [&](int depth) -> std::string {
    const auto choice = depth <= 0 ? 0 : random() % 6;
    switch (choice) {
      case 0:
        return pick(atoms);
      case 1:
      case 2:
        return "(" + formula(depth - 1) + pick(binary) + formula(depth - 1) + ")";
      case 3:
        return pick(unary) + "(" + formula(depth - 1) + ")";
      case 4:
        return pick(two) + "(" + formula(depth - 1) + ", " + formula(depth - 1) + ")";
      default:
        return "-" + formula(depth - 1);
    }
  };
  std::uniform_real_distribution<double> near(-4, 4);
  std::size_t parsed = 0;
  for (int i = 0; i < 1500; ++i) {
    // A conversion only ends a whole expression.
    const std::string text = formula(4) + (i % 8 == 0 ? " en m" : "");
    constexpr double INF = std::numeric_limits<double>::infinity();
    const double nan = (i % 2 == 0 ? -1 : 1) * std::numeric_limits<double>::quiet_NaN();
    const double points[] = {near(random), near(random), std::ldexp(near(random), static_cast<int>(random() % 80) - 40),
                             i % 3 == 0 ? INF : -INF, nan};
    parsed += agrees(text, points) ? 1 : 0;
    // With x for y, so that the bulk call runs these formulas block by block, not value by value.
    std::string only_x = text;
    std::replace(only_x.begin(), only_x.end(), 'y', 'x');
    agrees_in_bulk(only_x, points);
  }
  EXPECT_GT(parsed, 1400u);
}

// The bulk square of every x, against pow itself.
bool squares_in_bulk_as_pow(const std::vector<double>& xs) {
  const auto tree = zelto_expr::parse::parsear("x^2");
  const Programa program = Programa::compilar(*tree, ONLY_X);
  std::vector<double> bulk(xs.size());
  program.evaluar_f64_lote(xs, bulk);
  volatile double opaque_two = 2;
  const double two = opaque_two;
  for (std::size_t i = 0; i < xs.size(); ++i) {
    if (!same_double(bulk[i], std::pow(xs[i], two))) {
      ADD_FAILURE() << "bulk square of " << std::hexfloat << xs[i];
      return false;
    }
  }
  return true;
}

// x^2 takes the product only where the library's pow is sure to land on it:
// checked next to the midpoints between doubles, where the two part.
TEST(Programa, SquaresAsThePowerFunctionDoes) {
  const auto tree = zelto_expr::parse::parsear("x^2");
  ASSERT_TRUE(tree);
  const Programa program = Programa::compilar(*tree, VARIABLES);
  std::mt19937_64 random(7);
  std::size_t near_midpoint = 0;
  volatile double opaque_two = 2;
  std::vector<double> xs;
  for (int i = 0; i < 400'000; ++i) {
    // Mantissas at random, magnitudes from subnormal squares to overflowing ones.
    const std::uint64_t bits = (random() & 0x800FFFFFFFFFFFFFULL) | ((random() % 1600 + 223) << 52);
    const double x = std::bit_cast<double>(bits);
    const double p = x * x;
    const double residual = std::fma(x, x, -p);
    const double gap = std::nextafter(p, residual < 0 ? 0.0 : INFINITY) - p;
    if (std::fabs(residual / gap) > 0.35) ++near_midpoint;
    const double inputs[] = {x, 0};
    const double two = opaque_two;  // read at run time, so that pow is not folded into the product
    ASSERT_TRUE(same_double(program.evaluar_f64(inputs), std::pow(x, two))) << std::hexfloat << x;
    xs.push_back(x);
  }
  EXPECT_GT(near_midpoint, 40'000u);
  EXPECT_TRUE(squares_in_bulk_as_pow(xs));
}

// Within 2^±64 the product is taken up to 0.486 of the spacing from p at
// least, and wider the nearer p is to one (0.488 and more within 2^±8):
// squares in those bands, and those next to powers of two (where the spacing
// halves below), still agree with pow.
TEST(Programa, SquaresNearOneAsThePowerFunctionDoes) {
  const auto tree = zelto_expr::parse::parsear("x^2");
  ASSERT_TRUE(tree);
  const Programa program = Programa::compilar(*tree, VARIABLES);
  std::mt19937_64 random(11);
  volatile double opaque_two = 2;
  const double two = opaque_two;
  std::size_t in_band = 0;
  std::size_t in_inner_band = 0;
  std::vector<double> xs;
  auto check = [&](double x) {
    const double p = x * x;
    const double residual = std::fma(x, x, -p);
    const double gap = std::nextafter(p, residual < 0 ? 0.0 : INFINITY) - p;
    const double share = std::fabs(residual / gap);
    if (share >= 0.44 && share < 0.486) ++in_band;
    if (share >= 0.486 && share < 0.488 && p >= 0x1p-8 && p < 0x1p8) ++in_inner_band;
    const double inputs[] = {x, 0};
    xs.push_back(x);
    return same_double(program.evaluar_f64(inputs), std::pow(x, two));
  };
  for (int i = 0; i < 400'000; ++i) {
    const std::uint64_t bits = (random() & 0x800FFFFFFFFFFFFFULL) | ((random() % 64 + 1023 - 32) << 52);
    const double x = std::bit_cast<double>(bits);
    ASSERT_TRUE(check(x)) << std::hexfloat << x;
  }
  for (int k = -64; k < 64; ++k) {
    double x = std::sqrt(std::ldexp(1.0, k));
    for (int n = 0; n < 40; ++n) x = std::nextafter(x, 0.0);
    for (int n = 0; n < 80; ++n, x = std::nextafter(x, INFINITY)) ASSERT_TRUE(check(x)) << std::hexfloat << x;
  }
  EXPECT_GT(in_band, 25'000u);
  EXPECT_GT(in_inner_band, 120u);
  EXPECT_TRUE(squares_in_bulk_as_pow(xs));
}

// Spans of no value, one, and lengths either side of a block, where the
// tail runs apart, also into the values' own span: squares, plain steps,
// failing lanes among good ones, and a formula on values.
TEST(Programa, EvaluatesInBulkAsValueByValue) {
  const char* texts[] = {"x^2",        "sin(pi*x)*exp(-x/5)", "1/x + sqrt(x - 1)", "(x - 1)^2 / x",
                         "x km / 1 m", "max(x, 2, y)"};
  for (const char* text : texts) {
    const auto tree = zelto_expr::parse::parsear(text);
    ASSERT_TRUE(tree) << text;
    const Programa program = Programa::compilar(*tree, ONLY_X);
    for (std::size_t length : {0, 1, 3, 63, 64, 65, 200}) {
      std::vector<double> xs(length);
      for (std::size_t i = 0; i < length; ++i) xs[i] = (i % 7 == 0) ? 0.0 : 0.37 * static_cast<double>(i) - 5;
      std::vector<double> bulk(length, 123.0);
      program.evaluar_f64_lote(xs, bulk);
      for (std::size_t i = 0; i < length; ++i) {
        ASSERT_TRUE(same_double(bulk[i], program.evaluar_f64(std::span<const double>(&xs[i], 1))))
            << text << " of " << length << " at x = " << xs[i];
      }
      // Into the values themselves.
      std::vector<double> in_place = xs;
      program.evaluar_f64_lote(in_place, in_place);
      for (std::size_t i = 0; i < length; ++i) ASSERT_TRUE(same_double(in_place[i], bulk[i])) << text;
    }
  }
}

TEST(Programa, CopiesShareTheCodeAndAnswerAlike) {
  const auto tree = zelto_expr::parse::parsear("sin(pi*x)*exp(-x/5) + y km");
  ASSERT_TRUE(tree);
  const Programa program = Programa::compilar(*tree, VARIABLES);
  const Programa copy = program;
  const double inputs[] = {0.25, 3};
  EXPECT_EQ(bits_of(copy.evaluar(inputs)), bits_of(program.evaluar(inputs)));
  EXPECT_EQ(describe(program.evaluar(inputs)), "error 10 1 m sumar");
}

}  // namespace
