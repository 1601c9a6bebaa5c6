// Painting one plot (compiling its formula, 161 evaluations, building and
// recording the paths) for x^2 and sin(pi*x)*exp(-x/5), and a canvas of 20
// plots, beside the same painting with muparser compiling and evaluating the
// same formulas at the same 161 points, and with hand-written C++ functions.
// Registered case by case, ours first, so each comparison runs next to ours.

#include <benchmark/benchmark.h>
#include <muParser.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "geometry/path.hpp"
#include "scene/scene.hpp"
#include "screen.hpp"
#include "tolmena_quorbel/pintura.hpp"

namespace {

using tolmena_core::Funcion;
using tolmena_core::Punto;
using tolmena_quorbel::PaletaLienzo;
using tolmena_quorbel::Vista;

constexpr double PI = std::numbers::pi;
// cpp_for tells the formulas apart by address, so it must be given this constant itself; an equal
// string stored elsewhere would be taken for the wave.
const char* const SQUARE = "x^2";
const char* const WAVE = "sin(pi*x)*exp(-x/5)";
constexpr int CANVAS_PLOTS = 20;

const PaletaLienzo PALETA{
    {0.1f, 0.1f, 0.1f, 1}, {0.9f, 0.9f, 0.9f, 1}, {0.2f, 0.5f, 1, 1},
    {0.5f, 0.5f, 0.5f, 1}, {0.8f, 0.8f, 0.8f, 1},
};
// With ORIGIN, plot 0's origin (300, 220) lands at 40 + 15 + 1.5 × 300 = 505 across and 30 - 10 +
// 1.5 × 220 = 350 down.
const Vista VISTA{{15, -10}, 1.5f};
const Punto ORIGIN{40, 30};

Funcion plot(const char* formula, int k) {
  // k shifts the origin by (10, 5), so plot 19 sits at (490, 315). No colour is set because
  // paint_with draws the curve in `acento`, which is also what the board falls back to.
  return Funcion{formula, -5, 5, {300.0f + 10.0f * k, 220.0f + 5.0f * k}, 30, std::nullopt};
}

// Plot k of a canvas: the two formulas alternate.
const char* canvas_formula(int k) {
  return k % 2 == 0 ? SQUARE : WAVE;
}

// The board's plot painting with the evaluation handed in: the same axes,
// samples, curve and dot.
template <class F>
void paint_with(scene::Scene& s, const Funcion& f, F&& y_of) {
  namespace detail = tolmena_quorbel::detail;
  const float z = VISTA.zoom;
  const Punto c = detail::to_screen(ORIGIN, VISTA, f.origen);
  // Half the horizontal axis in screen pixels: (10 × 30 × 0.5 + 12) × 1.5 = 243 for these plots.
  const float a = (std::abs(f.x_hasta - f.x_desde) * f.escala * 0.5f + 12) * z;
  geometry::BezPath axes;
  axes.move_to(detail::widen({c.x - a, c.y}));
  axes.line_to(detail::widen({c.x + a, c.y}));
  axes.move_to(detail::widen({c.x, c.y - 80 * z}));
  axes.line_to(detail::widen({c.x, c.y + 80 * z}));
  detail::stroke(s, axes, PALETA.ejes, 1);
  geometry::BezPath curve;
  curve.reserve(161);
  bool joined = false;
  for (int i = 0; i <= 160; ++i) {
    // The same float expression as the board's own sampling, so the x values agree: i = 0 gives
    // -5, i = 80 gives 0 and i = 160 gives 5.
    const float x = static_cast<float>(i) / 160.0f * (f.x_hasta - f.x_desde) + f.x_desde;
    const float y = y_of(x);
    if (!std::isfinite(y)) {
      joined = false;
      continue;
    }
    // Board y grows upwards and screen y downwards, hence the minus: x^2 at x = 2 lands 2 × 30 ×
    // 1.5 = 90 right of c and 180 above it.
    const geometry::Point p = detail::widen({c.x + x * f.escala * z, c.y - y * f.escala * z});
    joined ? curve.line_to(p) : curve.move_to(p);
    joined = true;
  }
  if (!curve.empty()) detail::stroke(s, curve, PALETA.acento, 2 * z);
  detail::fill(s, geometry::Circle{detail::widen(c), 2.0}, PALETA.ejes);
}

void paint_muparser(scene::Scene& s, mu::Parser& parser, double& x, const Funcion& f) {
  // Set on every call, so that parsing counts in each painting, just as pintar_funcion compiles
  // its formula each time.
  parser.SetExpr(f.formula);
  paint_with(s, f, [&](float at) {
    // The parser reads its variable through the address given in muparser_for, so `x` must be that
    // same double.
    x = at;
    return static_cast<float>(parser.Eval());
  });
}

mu::Parser muparser_for(double& x) {
  mu::Parser parser;
  // The parser keeps the address, not the value, so the caller's x must outlive the returned
  // parser; both callers declare x first.
  parser.DefineVar("x", &x);
  parser.DefineConst("pi", PI);
  return parser;
}

float square(float x) {
  // Double arithmetic narrowed to float at the end, matching how paint_muparser narrows the result
  // of Eval.
  return static_cast<float>(static_cast<double>(x) * x);
}
float wave(float x) {
  return static_cast<float>(std::sin(PI * x) * std::exp(-static_cast<double>(x) / 5));
}
using CppFormula = float (*)(float);
CppFormula cpp_for(const char* formula) {
  return formula == SQUARE ? square : wave;
}

void plot_ours(benchmark::State& state, const char* formula) {
  // The element is built outside the timed loop; its formula is still compiled in each iteration,
  // inside pintar_elemento.
  const tolmena_core::Elemento e = plot(formula, 0);
  scene::Scene s;
  for (auto _ : state) {
    s.reset();
    tolmena_quorbel::pintar_elemento(s, ORIGIN, e, PALETA, VISTA);
    benchmark::DoNotOptimize(s);
  }
}

void plot_muparser(benchmark::State& state, const char* formula) {
  double x = 0;
  mu::Parser parser = muparser_for(x);
  const Funcion f = plot(formula, 0);
  scene::Scene s;
  for (auto _ : state) {
    s.reset();
    paint_muparser(s, parser, x, f);
    benchmark::DoNotOptimize(s);
  }
}

void plot_cpp(benchmark::State& state, const char* formula) {
  const Funcion f = plot(formula, 0);
  const CppFormula fn = cpp_for(formula);
  scene::Scene s;
  for (auto _ : state) {
    s.reset();
    paint_with(s, f, fn);
    benchmark::DoNotOptimize(s);
  }
}

std::vector<tolmena_core::Elemento> canvas() {
  std::vector<tolmena_core::Elemento> out;
  // Even k gives the square and odd k the wave, ten of each.
  for (int k = 0; k < CANVAS_PLOTS; ++k) out.push_back(plot(canvas_formula(k), k));
  return out;
}

void canvas_ours(benchmark::State& state) {
  const std::vector<tolmena_core::Elemento> elementos = canvas();
  scene::Scene s;
  for (auto _ : state) {
    s.reset();
    tolmena_quorbel::pintar_elementos_en(s, ORIGIN, elementos, PALETA, VISTA);
    benchmark::DoNotOptimize(s);
  }
}

void canvas_muparser(benchmark::State& state) {
  double x = 0;
  mu::Parser parser = muparser_for(x);
  std::vector<Funcion> plots;
  for (int k = 0; k < CANVAS_PLOTS; ++k) plots.push_back(plot(canvas_formula(k), k));
  scene::Scene s;
  for (auto _ : state) {
    s.reset();
    // One parser serves the whole canvas; the expression changes from plot to plot, so each is set
    // again in every iteration.
    for (const Funcion& f : plots) paint_muparser(s, parser, x, f);
    benchmark::DoNotOptimize(s);
  }
}

void canvas_cpp(benchmark::State& state) {
  std::vector<Funcion> plots;
  for (int k = 0; k < CANVAS_PLOTS; ++k) plots.push_back(plot(canvas_formula(k), k));
  scene::Scene s;
  for (auto _ : state) {
    s.reset();
    // The formula constant is looked up again from k because cpp_for compares addresses.
    for (int k = 0; k < CANVAS_PLOTS; ++k) paint_with(s, plots[k], cpp_for(canvas_formula(k)));
    benchmark::DoNotOptimize(s);
  }
}

// The second argument only names the case, as in plot_ours/square; the third is passed as
// `formula`.
BENCHMARK_CAPTURE(plot_ours, square, SQUARE);
BENCHMARK_CAPTURE(plot_muparser, square, SQUARE);
BENCHMARK_CAPTURE(plot_cpp, square, SQUARE);
BENCHMARK_CAPTURE(plot_ours, wave, WAVE);
BENCHMARK_CAPTURE(plot_muparser, wave, WAVE);
BENCHMARK_CAPTURE(plot_cpp, wave, WAVE);
BENCHMARK(canvas_ours);
BENCHMARK(canvas_muparser);
BENCHMARK(canvas_cpp);

}  // namespace
