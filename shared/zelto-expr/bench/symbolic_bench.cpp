// Deriving and simplifying sin(x)*x^2 and evaluating the derivative at a
// plot's 161 points, beside muparser's numerical derivative at the same
// points; printing and re-reading a 200-character tree beside muparser
// reading its text. Ours first, each comparison next to it.

#include <benchmark/benchmark.h>
#include <muParser.h>

#include <string>
#include <string_view>

#include "zelto_expr/derivar.hpp"
#include "zelto_expr/eval.hpp"
#include "zelto_expr/parse.hpp"
#include "zelto_expr/render.hpp"
#include "zelto_expr/simplificar.hpp"

namespace {

using zelto_expr::magnitud::Magnitud;
using zelto_expr::valor::Valor;

// Compares symbolic work on formula trees with what muparser does from the text. One pair derives
// a short curve and sums the slope over evenly spaced points, symbolically on one side and by
// numerical differences on the other. The second pair turns a long formula into text and back into
// a tree, against muparser reading and evaluating that text.
constexpr std::string_view CURVE = "sin(x)*x^2";
constexpr std::string_view LONG =
    "sqrt(x^2 + 1) * sin(pi*x/3) - cos(x/7)^2 + exp(-x*x/50) * (3.5*x - 2.25) / (1 + abs(x)) + atan(x/2) - "
    "tanh(0.3*x) + (x - 1)*(x + 2)*(x - 3)/100 + 4.75*sin(x)^3 - 0.5*cos(2*x) + sqrt(abs(x - 0.125)) /8";
static_assert(LONG.size() == 200);

constexpr int SAMPLES = 161;

double sample(int i) {
  // Dividing by SAMPLES - 1 puts a point on both ends: 0 gives -5, 80 gives 0 and 160 gives 5, in
  // steps of 0.0625.
  return -5.0 + 10.0 * i / (SAMPLES - 1);
}

void derive_ours(benchmark::State& state) {
  const auto tree = zelto_expr::parse::parsear(CURVE);
  if (!tree) {
    state.SkipWithError("formula refused");
    return;
  }
  for (auto _ : state) {
    // Deriving and simplifying sit inside the timed loop, so an iteration pays for them once and
    // for 161 evaluations; parsing the curve stays outside.
    const auto d = zelto_expr::simplificar(zelto_expr::derivar(*tree, "x").value());
    double sum = 0;
    for (int i = 0; i < SAMPLES; ++i) {
      auto v = zelto_expr::eval::evaluar(
          d, zelto_expr::eval::Mapa().con("x", Valor::numero(Magnitud::aproximada(sample(i)))));
      if (v) sum += v->magnitud.a_f64();
    }
    benchmark::DoNotOptimize(sum);
  }
}

void derive_muparser(benchmark::State& state) {
  double x = 0;
  mu::Parser parser;
  parser.DefineVar("x", &x);
  parser.SetExpr(std::string(CURVE));
  for (auto _ : state) {
    double sum = 0;
    // Diff estimates the slope by evaluating the formula at several positions near the point, so
    // no derivative formula is built.
    for (int i = 0; i < SAMPLES; ++i) sum += parser.Diff(&x, sample(i));
    benchmark::DoNotOptimize(sum);
  }
}

void print_and_read_ours(benchmark::State& state) {
  const auto tree = zelto_expr::parse::parsear(LONG);
  if (!tree) {
    state.SkipWithError("formula refused");
    return;
  }
  for (auto _ : state) {
    auto back = zelto_expr::parse::parsear(zelto_expr::render(*tree));
    benchmark::DoNotOptimize(back);
  }
}

// muparser reads the text at its first evaluation.
void read_muparser(benchmark::State& state) {
  double x = 0.7;
  mu::Parser parser;
  parser.DefineVar("x", &x);
  parser.DefineConst("pi", 3.14159265358979323846);
  const std::string expression(LONG);
  for (auto _ : state) {
    // Setting the expression again discards the parsed form; without it, later rounds would time
    // evaluation alone.
    parser.SetExpr(expression);
    benchmark::DoNotOptimize(parser.Eval());
  }
}

BENCHMARK(derive_ours);
BENCHMARK(derive_muparser);
BENCHMARK(print_and_read_ours);
BENCHMARK(read_muparser);

}  // namespace
