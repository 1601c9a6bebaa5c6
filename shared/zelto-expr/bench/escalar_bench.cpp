// `aplicar` of sin and sqrt on 1024 plain numbers, beside the bare libm call
// and muparser evaluating "sin(a)" and "sqrt(a)" over the same doubles.

#include <benchmark/benchmark.h>
#include <muParser.h>

#include <cmath>
#include <random>
#include <vector>

#include "zelto_expr/escalar.hpp"

namespace {

using zelto_expr::magnitud::Magnitud;
using zelto_expr::valor::Valor;

// Times one function call per number over a table of 1024 values built once, on first use, and
// shared by the benchmarks. The table holds the same numbers as doubles, approximate values and
// exact values, index by index, so the timings differ by the evaluator or representation and not
// by the input. Three loops walk it, one per evaluator, and each reports its speed in numbers per
// second.
constexpr std::size_t COUNT = 1024;

struct Data {
  std::vector<double> doubles;
  std::vector<Valor> approximate;
  std::vector<Valor> exact;
};

const Data& data() {
  static const Data d = [] {
    Data out;
    std::mt19937_64 rng(44);
    for (std::size_t i = 0; i < COUNT; ++i) {
      // Up to six digits and two places; every hundredth one a perfect square.
      auto n = static_cast<std::int64_t>(rng() % 100'000'000);
      // The factor 100 makes up for the two decimal places: i = 100 gives 101 * 101 * 100 =
      // 1020100, read as 10201.00, whose root is exactly 101.
      if (i % 100 == 0) n = static_cast<std::int64_t>((i + 1) * (i + 1) * 100);
      auto dec = *decimal::Decimal::from_parts(static_cast<decimal::Uint128>(n), 2, false);
      out.doubles.push_back(dec.to_f64());
      out.approximate.push_back(Valor::numero(Magnitud::aproximada(dec.to_f64())));
      out.exact.push_back(Valor::numero(Magnitud::exacta(dec)));
    }
    return out;
  }();
  return d;
}

void ours(benchmark::State& state, const char* name, const std::vector<Valor>& args) {
  for (auto _ : state) {
    for (std::size_t i = 0; i < COUNT; ++i) {
      // The span views one element in place, so args must hold at least COUNT values.
      auto r = zelto_expr::escalar::aplicar(name, std::span(&args[i], 1));
      benchmark::DoNotOptimize(r);
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * COUNT));
}

// Taking the callable as a template parameter lets the compiler inline it; the lambdas passed in
// also pick the double overload of the math function.
template <class Fn>
void libm(benchmark::State& state, Fn fn) {
  const auto& xs = data().doubles;
  for (auto _ : state) {
    for (std::size_t i = 0; i < COUNT; ++i) benchmark::DoNotOptimize(fn(xs[i]));
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * COUNT));
}

void muparser(benchmark::State& state, const char* expression) {
  mu::Parser parser;
  double a = 0;
  parser.DefineVar("a", &a);
  parser.SetExpr(expression);
  parser.Eval();  // parsed once, as a plot compiles its formula once per paint
  const auto& xs = data().doubles;
  for (auto _ : state) {
    for (std::size_t i = 0; i < COUNT; ++i) {
      // The parser holds the address of a, so this store is what changes the next result.
      a = xs[i];
      benchmark::DoNotOptimize(parser.Eval());
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * COUNT));
}

void BM_Sin_Aplicar(benchmark::State& s) {
  ours(s, "sin", data().approximate);
}
void BM_Sin_Libm(benchmark::State& s) {
  libm(s, [](double x) { return std::sin(x); });
}
void BM_Sin_Muparser(benchmark::State& s) {
  muparser(s, "sin(a)");
}
void BM_Sqrt_Aplicar(benchmark::State& s) {
  ours(s, "sqrt", data().approximate);
}
void BM_Sqrt_AplicarExact(benchmark::State& s) {
  ours(s, "sqrt", data().exact);
}
void BM_Sqrt_Libm(benchmark::State& s) {
  libm(s, [](double x) { return std::sqrt(x); });
}
void BM_Sqrt_Muparser(benchmark::State& s) {
  muparser(s, "sqrt(a)");
}
BENCHMARK(BM_Sin_Aplicar);
BENCHMARK(BM_Sin_Libm);
BENCHMARK(BM_Sin_Muparser);
BENCHMARK(BM_Sqrt_Aplicar);
BENCHMARK(BM_Sqrt_AplicarExact);
BENCHMARK(BM_Sqrt_Libm);
BENCHMARK(BM_Sqrt_Muparser);

}  // namespace
