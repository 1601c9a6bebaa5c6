// `parsear` and the evaluation of three plot formulas (x^2, sin(pi*x)*exp(-x/5)
// and one of 200 characters) beside muparser setting and evaluating the same
// texts, and a hand-written C++ function for the evaluation. An evaluation
// round steps x through 10,000 values from -5 to 5, as a plot samples: the
// compiled program (a plot's path, and the full value), the tree evaluator,
// muparser and the C++ function each sum the same 10,000 results. Registered
// formula by formula, ours first; each also stores its results as a plot
// does (the `_stored` pair), and all 10,000 at once into an array (the
// `_bulk` pair, muparser's bulk mode on one thread). Run with --benchmark_repetitions=N
// --benchmark_enable_random_interleaving=true to interleave them, and each
// reports its minimum beside the median.
//
// `per_value_beside_muparser` takes the per-value turns of one formula in one run,
// round after round (ours summed, muparser summed, ours stored, muparser stored),
// and reports each one's minimum and median in microseconds per 10,000 values with
// muparser's time over ours (`summed_speed_median`, `stored_speed_median`: above 1
// ours is faster; the goal is ≥ 0.95).

#include <benchmark/benchmark.h>
#include <muParser.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>
#include <string_view>
#include <vector>

#include "bench_smoke/min_median.hpp"
#include "bench_smoke/smoke.hpp"
#include "zelto_expr/eval.hpp"
#include "zelto_expr/parse.hpp"
#include "zelto_expr/programa.hpp"

// libgomp's one call used here; its header is GCC's own and not on clang's search path.
extern "C" void omp_set_num_threads(int);

namespace {

using zelto_expr::magnitud::Magnitud;
using zelto_expr::valor::Valor;

constexpr double X = 0.7;
constexpr double PI = std::numbers::pi;

constexpr std::string_view SQUARE = "x^2";
constexpr std::string_view WAVE = "sin(pi*x)*exp(-x/5)";
constexpr std::string_view LONG =
    "sqrt(x^2 + 1) * sin(pi*x/3) - cos(x/7)^2 + exp(-x*x/50) * (3.5*x - 2.25) / (1 + abs(x)) + atan(x/2) - "
    "tanh(0.3*x) + (x - 1)*(x + 2)*(x - 3)/100 + 4.75*sin(x)^3 - 0.5*cos(2*x) + sqrt(abs(x - 0.125)) /8";
static_assert(LONG.size() == 200);

double square(double x) {
  return x * x;
}
double wave(double x) {
  return std::sin(PI * x) * std::exp(-x / 5);
}
double long_formula(double x) {
  return std::sqrt(x * x + 1) * std::sin(PI * x / 3) - std::pow(std::cos(x / 7), 2) +
         std::exp(-x * x / 50) * (3.5 * x - 2.25) / (1 + std::abs(x)) + std::atan(x / 2) -
         std::tanh(0.3 * x) + (x - 1) * (x + 2) * (x - 3) / 100 + 4.75 * std::pow(std::sin(x), 3) -
         0.5 * std::cos(2 * x) + std::sqrt(std::abs(x - 0.125)) / 8;
}

// Answers x the way a plot does: an approximate plain number.
class OnlyX final : public zelto_expr::eval::Resolvedor {
 public:
  explicit OnlyX(double x) : x_(Valor::numero(Magnitud::aproximada(x))) {}
  std::optional<Valor> valor(std::string_view nombre) const override {
    if (nombre == "x") return x_;
    return std::nullopt;
  }

 private:
  Valor x_;
};

mu::Parser muparser_for(double& x) {
  mu::Parser parser;
  parser.DefineVar("x", &x);
  parser.DefineConst("pi", PI);
  return parser;
}

void parse_ours(benchmark::State& state, std::string_view text) {
  for (auto _ : state) {
    auto tree = zelto_expr::parse::parsear(text);
    benchmark::DoNotOptimize(tree);
  }
}

// muparser reads the text at its first evaluation.
void parse_muparser(benchmark::State& state, std::string_view text) {
  double x = X;
  mu::Parser parser = muparser_for(x);
  const std::string expression(text);
  for (auto _ : state) {
    parser.SetExpr(expression);
    benchmark::DoNotOptimize(parser.Eval());
  }
}

const std::vector<double>& xs() {
  static const std::vector<double> all = [] {
    std::vector<double> out;
    for (int i = 0; i < 10'000; ++i) out.push_back(-5 + i * 0.001);
    return out;
  }();
  return all;
}

void per_x(benchmark::State& state) {
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(xs().size()));
}

constexpr std::string_view ONLY_X[] = {"x"};

// What a plot asks: the double of a dimensionless result, not-a-number otherwise.
void compiled_f64(benchmark::State& state, std::string_view text) {
  const auto tree = zelto_expr::parse::parsear(text);
  if (!tree) return state.SkipWithError("formula refused");
  const auto program = zelto_expr::programa::Programa::compilar(*tree, ONLY_X);
  for (auto _ : state) {
    double sum = 0;
    for (double x : xs()) sum += program.evaluar_f64(std::span<const double>(&x, 1));
    benchmark::DoNotOptimize(sum);
  }
  per_x(state);
}

// As a plot keeps its samples: each result stored, so that no sum carried
// from one value to the next (through memory, where a call is in the loop)
// bounds both sides alike.
void compiled_f64_stored(benchmark::State& state, std::string_view text) {
  const auto tree = zelto_expr::parse::parsear(text);
  if (!tree) return state.SkipWithError("formula refused");
  const auto program = zelto_expr::programa::Programa::compilar(*tree, ONLY_X);
  const std::vector<double>& all = xs();
  std::vector<double> samples(all.size());
  for (auto _ : state) {
    for (std::size_t i = 0; i < all.size(); ++i)
      samples[i] = program.evaluar_f64(std::span<const double>(&all[i], 1));
    benchmark::DoNotOptimize(samples.data());
    benchmark::ClobberMemory();
  }
  per_x(state);
}

// The whole value of each result.
void compiled_value(benchmark::State& state, std::string_view text) {
  const auto tree = zelto_expr::parse::parsear(text);
  if (!tree) return state.SkipWithError("formula refused");
  const auto program = zelto_expr::programa::Programa::compilar(*tree, ONLY_X);
  for (auto _ : state) {
    double sum = 0;
    for (double x : xs()) {
      auto v = program.evaluar(std::span<const double>(&x, 1));
      sum += v ? v->magnitud.a_f64() : 0;
    }
    benchmark::DoNotOptimize(sum);
  }
  per_x(state);
}

void tree(benchmark::State& state, std::string_view text) {
  const auto tree = zelto_expr::parse::parsear(text);
  if (!tree) return state.SkipWithError("formula refused");
  for (auto _ : state) {
    double sum = 0;
    for (double x : xs()) {
      const OnlyX vars(x);
      auto v = zelto_expr::eval::evaluar(*tree, vars);
      sum += v ? v->magnitud.a_f64() : 0;
    }
    benchmark::DoNotOptimize(sum);
  }
  per_x(state);
}

void muparser(benchmark::State& state, std::string_view text) {
  double x = 0;
  mu::Parser parser = muparser_for(x);
  parser.SetExpr(std::string(text));
  parser.Eval();
  for (auto _ : state) {
    double sum = 0;
    for (double v : xs()) {
      x = v;
      sum += parser.Eval();
    }
    benchmark::DoNotOptimize(sum);
  }
  per_x(state);
}

void muparser_stored(benchmark::State& state, std::string_view text) {
  double x = 0;
  mu::Parser parser = muparser_for(x);
  parser.SetExpr(std::string(text));
  parser.Eval();
  const std::vector<double>& all = xs();
  std::vector<double> samples(all.size());
  for (auto _ : state) {
    for (std::size_t i = 0; i < all.size(); ++i) {
      x = all[i];
      samples[i] = parser.Eval();
    }
    benchmark::DoNotOptimize(samples.data());
    benchmark::ClobberMemory();
  }
  per_x(state);
}

// The whole span at once into an array: ours, and muparser's bulk mode with
// x defined on the array of the same values. Debian builds muparser with
// OpenMP; it runs on one thread here, as ours does.
void compiled_bulk(benchmark::State& state, std::string_view text) {
  const auto tree = zelto_expr::parse::parsear(text);
  if (!tree) return state.SkipWithError("formula refused");
  const auto program = zelto_expr::programa::Programa::compilar(*tree, ONLY_X);
  const std::vector<double>& all = xs();
  std::vector<double> samples(all.size());
  for (auto _ : state) {
    program.evaluar_f64_lote(all, samples);
    benchmark::DoNotOptimize(samples.data());
    benchmark::ClobberMemory();
  }
  per_x(state);
}

void muparser_bulk(benchmark::State& state, std::string_view text) {
  omp_set_num_threads(1);
  std::vector<double> all = xs();
  mu::Parser parser = muparser_for(all.front());
  parser.SetExpr(std::string(text));
  std::vector<double> samples(all.size());
  const int count = static_cast<int>(all.size());
  parser.Eval(samples.data(), count);
  for (auto _ : state) {
    parser.Eval(samples.data(), count);
    benchmark::DoNotOptimize(samples.data());
    benchmark::ClobberMemory();
  }
  per_x(state);
}

void cpp(benchmark::State& state, double (*fn)(double)) {
  for (auto _ : state) {
    double sum = 0;
    for (double x : xs()) {
      benchmark::DoNotOptimize(x);
      sum += fn(x);
    }
    benchmark::DoNotOptimize(sum);
  }
  per_x(state);
}

double smallest(const std::vector<double>& v) {
  return *std::min_element(v.begin(), v.end());
}

using bench_smoke::min_median;

void per_value_beside_muparser(benchmark::State& state, std::string_view text) {
  const auto tree = zelto_expr::parse::parsear(text);
  if (!tree) return state.SkipWithError("formula refused");
  const auto program = zelto_expr::programa::Programa::compilar(*tree, ONLY_X);
  double x = 0;
  mu::Parser parser = muparser_for(x);
  parser.SetExpr(std::string(text));
  parser.Eval();
  const std::vector<double>& all = xs();
  std::vector<double> samples(all.size());
  using Clock = std::chrono::steady_clock;
  auto timed = [](std::vector<double>& into, auto&& work) {
    const auto t0 = Clock::now();
    work();
    into.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
  };
  std::vector<double> ours_summed, mu_summed, ours_stored, mu_stored;
  const auto rounds = bench_smoke::count(400, 2);
  for (auto _ : state) {
    for (std::int64_t round = 0; round < rounds; ++round) {
      timed(ours_summed, [&] {
        double sum = 0;
        for (double v : all) sum += program.evaluar_f64(std::span<const double>(&v, 1));
        benchmark::DoNotOptimize(sum);
      });
      timed(mu_summed, [&] {
        double sum = 0;
        for (double v : all) {
          x = v;
          sum += parser.Eval();
        }
        benchmark::DoNotOptimize(sum);
      });
      timed(ours_stored, [&] {
        for (std::size_t i = 0; i < all.size(); ++i)
          samples[i] = program.evaluar_f64(std::span<const double>(&all[i], 1));
        benchmark::DoNotOptimize(samples.data());
        benchmark::ClobberMemory();
      });
      timed(mu_stored, [&] {
        for (std::size_t i = 0; i < all.size(); ++i) {
          x = all[i];
          samples[i] = parser.Eval();
        }
        benchmark::DoNotOptimize(samples.data());
        benchmark::ClobberMemory();
      });
    }
    const auto os = min_median(ours_summed), ms = min_median(mu_summed);
    const auto ot = min_median(ours_stored), mt = min_median(mu_stored);
    state.SetIterationTime(os.median / 1e6);
    state.counters["summed_min_us"] = os.min;
    state.counters["summed_median_us"] = os.median;
    state.counters["muparser_summed_min_us"] = ms.min;
    state.counters["muparser_summed_median_us"] = ms.median;
    state.counters["stored_min_us"] = ot.min;
    state.counters["stored_median_us"] = ot.median;
    state.counters["muparser_stored_min_us"] = mt.min;
    state.counters["muparser_stored_median_us"] = mt.median;
    state.counters["summed_speed_median"] = ms.median / os.median;
    state.counters["summed_speed_min"] = ms.min / os.min;
    state.counters["stored_speed_median"] = mt.median / ot.median;
    state.counters["stored_speed_min"] = mt.min / ot.min;
  }
  state.counters["goal_speed"] = 0.95;
}

#define BESIDE(name, arg) \
  BENCHMARK_CAPTURE(per_value_beside_muparser, name, arg)->UseManualTime()->Iterations(1)->Unit(benchmark::kMicrosecond)

BESIDE(square, SQUARE);
BESIDE(wave, WAVE);
BESIDE(long, LONG);

#define EVALUATION(fn, name, arg) BENCHMARK_CAPTURE(fn, name, arg)->ComputeStatistics("min", smallest)

EVALUATION(compiled_f64, square, SQUARE);
EVALUATION(compiled_value, square, SQUARE);
EVALUATION(muparser, square, SQUARE);
EVALUATION(compiled_f64_stored, square, SQUARE);
EVALUATION(muparser_stored, square, SQUARE);
EVALUATION(compiled_bulk, square, SQUARE);
EVALUATION(muparser_bulk, square, SQUARE);
EVALUATION(tree, square, SQUARE);
EVALUATION(cpp, square, &square);
EVALUATION(compiled_f64, wave, WAVE);
EVALUATION(compiled_value, wave, WAVE);
EVALUATION(muparser, wave, WAVE);
EVALUATION(compiled_f64_stored, wave, WAVE);
EVALUATION(muparser_stored, wave, WAVE);
EVALUATION(compiled_bulk, wave, WAVE);
EVALUATION(muparser_bulk, wave, WAVE);
EVALUATION(tree, wave, WAVE);
EVALUATION(cpp, wave, &wave);
EVALUATION(compiled_f64, long, LONG);
EVALUATION(compiled_value, long, LONG);
EVALUATION(muparser, long, LONG);
EVALUATION(compiled_f64_stored, long, LONG);
EVALUATION(muparser_stored, long, LONG);
EVALUATION(compiled_bulk, long, LONG);
EVALUATION(muparser_bulk, long, LONG);
EVALUATION(tree, long, LONG);
EVALUATION(cpp, long, &long_formula);

BENCHMARK_CAPTURE(parse_ours, square, SQUARE);
BENCHMARK_CAPTURE(parse_muparser, square, SQUARE);
BENCHMARK_CAPTURE(parse_ours, wave, WAVE);
BENCHMARK_CAPTURE(parse_muparser, wave, WAVE);
BENCHMARK_CAPTURE(parse_ours, long, LONG);
BENCHMARK_CAPTURE(parse_muparser, long, LONG);

}  // namespace
