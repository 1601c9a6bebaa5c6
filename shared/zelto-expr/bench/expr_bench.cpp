// `parsear` and `evaluar` of three plot formulas (x^2, sin(pi*x)*exp(-x/5) and
// one of 200 characters) beside muparser setting and evaluating the same
// texts, and a hand-written C++ function for the evaluation. Registered
// formula by formula, ours first, so each comparison runs next to ours.

#include <benchmark/benchmark.h>
#include <muParser.h>

#include <cmath>
#include <numbers>
#include <string_view>

#include "zelto_expr/eval.hpp"
#include "zelto_expr/parse.hpp"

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

void evaluate_ours(benchmark::State& state, std::string_view text) {
  const auto tree = zelto_expr::parse::parsear(text);
  if (!tree) {
    state.SkipWithError("formula refused");
    return;
  }
  for (auto _ : state) {
    const OnlyX vars(X);
    auto v = zelto_expr::eval::evaluar(*tree, vars);
    benchmark::DoNotOptimize(v);
  }
}

void evaluate_muparser(benchmark::State& state, std::string_view text) {
  double x = X;
  mu::Parser parser = muparser_for(x);
  parser.SetExpr(std::string(text));
  parser.Eval();
  for (auto _ : state) benchmark::DoNotOptimize(parser.Eval());
}

void evaluate_cpp(benchmark::State& state, double (*fn)(double)) {
  double x = X;
  for (auto _ : state) {
    benchmark::DoNotOptimize(x);
    benchmark::DoNotOptimize(fn(x));
  }
}

BENCHMARK_CAPTURE(parse_ours, square, SQUARE);
BENCHMARK_CAPTURE(parse_muparser, square, SQUARE);
BENCHMARK_CAPTURE(evaluate_ours, square, SQUARE);
BENCHMARK_CAPTURE(evaluate_muparser, square, SQUARE);
BENCHMARK_CAPTURE(evaluate_cpp, square, &square);
BENCHMARK_CAPTURE(parse_ours, wave, WAVE);
BENCHMARK_CAPTURE(parse_muparser, wave, WAVE);
BENCHMARK_CAPTURE(evaluate_ours, wave, WAVE);
BENCHMARK_CAPTURE(evaluate_muparser, wave, WAVE);
BENCHMARK_CAPTURE(evaluate_cpp, wave, &wave);
BENCHMARK_CAPTURE(parse_ours, long, LONG);
BENCHMARK_CAPTURE(parse_muparser, long, LONG);
BENCHMARK_CAPTURE(evaluate_ours, long, LONG);
BENCHMARK_CAPTURE(evaluate_muparser, long, LONG);
BENCHMARK_CAPTURE(evaluate_cpp, long, &long_formula);

}  // namespace
