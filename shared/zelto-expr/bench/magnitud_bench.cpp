// One-operator expressions on 1024 pairs of numbers: Magnitud exact and
// approximate beside muparser evaluating the same expression over the same
// doubles; and the exact division with its exactness test beside
// cpp_dec_float_50 dividing and multiplying back.

#include <benchmark/benchmark.h>
#include <muParser.h>

#include <boost/multiprecision/cpp_dec_float.hpp>
#include <random>
#include <string>
#include <vector>

#include "zelto_expr/magnitud.hpp"

namespace {

using decimal::Decimal;
using zelto_expr::magnitud::Magnitud;
using Boost50 = boost::multiprecision::cpp_dec_float_50;

// Times arithmetic on pairs drawn from one table of 1024 random numbers, built on first use from a
// fixed seed. The same numbers are kept index by index as exact and approximate magnitudes,
// doubles and 50-digit decimals, so the contenders work on equal operands. One loop serves the
// magnitudes and another muparser, both pairing operands through the same index function, and a
// macro stamps out three benchmarks per operator. The last two benchmarks compare ways of learning
// whether a quotient is exact.
constexpr std::size_t COUNT = 1024;

struct Data {
  std::vector<Magnitud> exact;
  std::vector<Magnitud> approximate;
  std::vector<Magnitud> small_exponents;  // 0 to 9, exact
  std::vector<double> doubles;
  std::vector<double> small_doubles;
  std::vector<Boost50> boost;
};

const Data& data() {
  static const Data d = [] {
    Data out;
    std::mt19937_64 rng(11);
    for (std::size_t i = 0; i < COUNT; ++i) {
      // Up to nine digits and three places; a quarter of the pairs divide exactly.
      std::string t = std::to_string(rng() % 1'000'000'000 + 1);
      // Half of the numbers get a point, at most three digits from the end and after at least the
      // first digit: 123456789 becomes 123456.789 and 42 becomes 4.2. Together with the + 1 above,
      // this keeps the values at 1 or more, so the divisions below have no zero divisor.
      if (rng() % 2 == 0) t.insert(t.size() - std::min<std::size_t>(3, t.size() - 1), 1, '.');
      auto dec = *Decimal::parse(t);
      out.exact.push_back(Magnitud::exacta(dec));
      out.approximate.push_back(Magnitud::aproximada(dec.to_f64()));
      out.doubles.push_back(dec.to_f64());
      // Built from the text and not from the double, so that 4.2 enters as a decimal without
      // binary rounding.
      out.boost.emplace_back(t);
      // Exponents stay within 0 to 9 so that powers stay finite: the largest base, 1000000000,
      // gives at most 1e81, well inside a double.
      int n = static_cast<int>(rng() % 10);
      out.small_exponents.push_back(Magnitud::exacta(Decimal(n)));
      out.small_doubles.push_back(n);
    }
    return out;
  }();
  return d;
}

std::size_t partner(std::size_t i) {
  // Since 7 shares no factor with 1024, i * 7 + 1 visits each index once: 0 goes to 1, 1 to 8, 147
  // to 6. No number meets itself, because that needs 6 * i + 1 to be a multiple of 1024, and it is
  // odd. A different COUNT has to be checked against both properties.
  return (i * 7 + 1) % COUNT;
}

template <class Op>
void magnitudes(benchmark::State& state, const std::vector<Magnitud>& left,
                const std::vector<Magnitud>& right, Op op) {
  for (auto _ : state) {
    for (std::size_t i = 0; i < COUNT; ++i) {
      auto r = op(left[i], right[partner(i)]);
      benchmark::DoNotOptimize(r);
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * COUNT));
}

void muparser(benchmark::State& state, const char* expression, const std::vector<double>& right) {
  mu::Parser parser;
  double a = 0, b = 0;
  parser.DefineVar("a", &a);
  parser.DefineVar("b", &b);
  parser.SetExpr(expression);
  parser.Eval();  // parsed once, as a plot compiles its formula once per paint
  const auto& left = data().doubles;
  for (auto _ : state) {
    for (std::size_t i = 0; i < COUNT; ++i) {
      a = left[i];
      b = right[partner(i)];
      benchmark::DoNotOptimize(parser.Eval());
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * COUNT));
}

// The last three arguments are member names of Data, pasted after data(), that choose the right
// operand for each contender; the left one is the full-size number.
#define ONE_OPERATOR(Name, method, expression, right_exact, right_approx, right_doubles)                  \
  void BM_##Name##_Exacta(benchmark::State& s) {                                                          \
    magnitudes(s, data().exact, data().right_exact, [](auto& a, auto& b) { return a.method(b); });        \
  }                                                                                                       \
  void BM_##Name##_Aproximada(benchmark::State& s) {                                                      \
    magnitudes(s, data().approximate, data().right_approx, [](auto& a, auto& b) { return a.method(b); }); \
  }                                                                                                       \
  void BM_##Name##_Muparser(benchmark::State& s) {                                                        \
    muparser(s, expression, data().right_doubles);                                                        \
  }                                                                                                       \
  BENCHMARK(BM_##Name##_Exacta);                                                                          \
  BENCHMARK(BM_##Name##_Aproximada);                                                                      \
  BENCHMARK(BM_##Name##_Muparser);

// In the Pow row both magnitude variants take the exact small exponents, so its approximate
// benchmark raises an approximate base to an exact power.
ONE_OPERATOR(Suma, suma, "a+b", exact, approximate, doubles)
ONE_OPERATOR(Resta, resta, "a-b", exact, approximate, doubles)
ONE_OPERATOR(Mult, mult, "a*b", exact, approximate, doubles)
ONE_OPERATOR(Div, div, "a/b", exact, approximate, doubles)
ONE_OPERATOR(Pow, pow, "a^b", small_exponents, small_exponents, small_doubles)

// The exact division's exactness test against the same test done by hand.
void BM_DivExactness_Magnitud(benchmark::State& s) {
  magnitudes(s, data().exact, data().exact, [](auto& a, auto& b) { return a.div(b)->es_exacta(); });
}
void BM_DivExactness_Boost50(benchmark::State& s) {
  const auto& v = data().boost;
  for (auto _ : s) {
    for (std::size_t i = 0; i < COUNT; ++i) {
      Boost50 q = v[i] / v[partner(i)];
      // Multiplying back gives the dividend again when no digits were lost: 1 / 4 is 0.25 and 0.25
      // * 4 is 1, while a third cut to finitely many digits comes back below 1.
      bool exact = q * v[partner(i)] == v[i];
      benchmark::DoNotOptimize(exact);
    }
  }
  s.SetItemsProcessed(static_cast<std::int64_t>(s.iterations() * COUNT));
}
BENCHMARK(BM_DivExactness_Magnitud);
BENCHMARK(BM_DivExactness_Boost50);

}  // namespace
