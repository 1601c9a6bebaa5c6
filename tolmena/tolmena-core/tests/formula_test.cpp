#include "tolmena_core/formula.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "zelto_expr/parse.hpp"

namespace {

using tolmena_core::formula::Formula;
using tolmena_core::formula::lleva_unidades;

TEST(FormulaCompilar, AcceptsOnlyPlainFunctionsOfLowerCaseX) {
  for (const char* text : {"x^2", "sin(pi * x)", "5", "2 + 3", "-x % 3", "max(x, 1)"}) {
    EXPECT_TRUE(Formula::compilar(text)) << text;
  }
  const char* refused[] = {
      "sin(pi x)",  // no implicit multiplication
      "y + 1",      "X + 1",       "2 x", "x km", "2 km + x", "x en m",
      "e^x",  // e is a free name, not a constant
      "10 EUR * x", "max(x, 2 m)", "",    "x +",
  };
  for (const char* text : refused) EXPECT_FALSE(Formula::compilar(text)) << text;
  // Far past the parser's depth bound: refused, not a stack overflow.
  EXPECT_FALSE(Formula::compilar(std::string(100'000, '(')));
  EXPECT_FALSE(Formula::compilar(std::string(100'000, '(') + "x" + std::string(100'000, ')')));
}

TEST(FormulaEval, FailuresAreNotANumberAndOverflowIsInfinite) {
  constexpr float INF = std::numeric_limits<float>::infinity();
  struct Case {
    const char* text;
    float x;
    float y;  // NaN: expect not-a-number
  };
  const Case cases[] = {
      {"x^2", 3, 9},         {"x^2", 1e20f, INF},  // 1e40 does not fit an f32
      {"-x^2", 1e20f, -INF}, {"1/x^2", 1e20f, 0},  // 1e-40 is below the normal f32 range
      {"1/x", 0, NAN},                             // division by zero
      {"sqrt(x)", -1, NAN},                        // domain error
      {"5", -3, 5},          {"5", 0, 5},         {"5", 1e30f, 5}, {"x / 4", 1, 0.25f},
  };
  for (const auto& c : cases) {
    const auto f = Formula::compilar(c.text);
    ASSERT_TRUE(f) << c.text;
    const float got = f->eval(c.x);
    if (std::isnan(c.y)) {
      EXPECT_TRUE(std::isnan(got)) << c.text << " at " << c.x << " gave " << got;
    } else if (std::isinf(c.y)) {
      EXPECT_EQ(got, c.y) << c.text << " at " << c.x;
    } else {
      EXPECT_NEAR(got, c.y, 1e-30f) << c.text << " at " << c.x;
    }
  }
}

// A whole curve in one call samples what `eval` gives at each x, bit for
// bit: past the piece the bridge widens at once, gaps and overflows included,
// and a not-a-number is the same one whatever sign the operations left on it.
TEST(FormulaEval, InBulkAsPointByPoint) {
  constexpr float INF = std::numeric_limits<float>::infinity();
  constexpr float NAN_F = std::numeric_limits<float>::quiet_NaN();
  const char* texts[] = {"x^2", "1/x", "sqrt(x) * 10^30", "sin(pi * x) * exp(-x / 5)", "5", "x % 3",
                         "(sqrt(x*x) + -x*x)", "x^3 + x^-2", "(-((x*x - x^2) * x^2) + (((pi + 2) - -x) % pi))"};
  for (const char* text : texts) {
    const auto f = Formula::compilar(text);
    ASSERT_TRUE(f) << text;
    std::vector<float> xs(300);
    for (std::size_t i = 0; i < xs.size(); ++i) xs[i] = static_cast<float>(i) / 10.0f - 15.0f;
    xs[7] = 0;
    xs[8] = 1e20f;
    xs[9] = NAN_F;
    xs[10] = -NAN_F;
    xs[11] = INF;
    xs[12] = -INF;
    std::vector<float> ys(xs.size());
    f->eval_lote(xs, ys);
    for (std::size_t i = 0; i < xs.size(); ++i) {
      EXPECT_EQ(std::bit_cast<std::uint32_t>(ys[i]), std::bit_cast<std::uint32_t>(f->eval(xs[i])))
          << text << " at " << xs[i];
    }
  }
}

TEST(FormulaLlevaUnidades, AnyDimensionedNumberOrConversion) {
  struct Case {
    const char* text;
    bool units;
  };
  const Case cases[] = {
      {"x", false},      {"pi * 2", false}, {"-(3 km)", true},
      {"1 + 2 m", true}, {"2 s + 1", true}, {"max(1, 2, 3 kg)", true},
      {"10 USD", true},  {"5 en m", true},  {"sin(x) / 2", false},
  };
  for (const auto& c : cases) {
    const auto tree = zelto_expr::parse::parsear(c.text);
    ASSERT_TRUE(tree) << c.text;
    EXPECT_EQ(lleva_unidades(*tree), c.units) << c.text;
  }
}

}  // namespace
