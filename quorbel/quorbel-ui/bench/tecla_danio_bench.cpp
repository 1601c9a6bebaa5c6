// Key press to the screen, as the X server sees it (run it under `xvfb-run -a`): the
// toolkit's example and, press by press beside it, the minimal SDL2+Vulkan program
// that draws a whole frame for each key (`minimo teclas`, the floor). Each press is an
// XTEST key into the focused (and raised) window, timed to the first XDamage notify
// on that window (`danio_x11.hpp`); before it the window must have been free of
// damage for the settle time (the argument, 60 or 250 ms) plus 0 to 16 ms of jitter.
// Five runs, each a fresh start of both programs and 50 presses into each,
// alternating `a` (the example's typing line shows it) and BackSpace.
//
// Counters, milliseconds unless named: `p90_peor_ms` and `p90_mediana_ms`, the worst
// and the median of the runs' 90th percentiles, and their ratios to the 60 Hz frame
// (`p90_peor_cuadros`, the goal is ≤ 1); `corridas_p90_en_un_cuadro` of `corridas`;
// `mediana_ms` and `min_ms` over every press; the same of the floor (`minimo_*`), and
// `razon_p90` = ours / the floor's, run by run, at the median.
//
//   xvfb-run -a build/quorbel/quorbel-ui/quorbel-ui_bench --benchmark_filter=TeclaADanio

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_smoke/smoke.hpp"
#include "min_mediana.hpp"
#include "outside_tool/outside_tool.hpp"
#include "proceso_hijo.hpp"
// Last: Xlib's macros (None, Status, ...) would clash with the toolkit's names.
#include <X11/Xlib.h>

#include "danio_x11.hpp"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr double CUADRO_MS = 1000.0 / 60.0;

// The first window of the process named `nombre`; 0 when there is none.
Window ventana(const quorbel_prueba::Hijo& hijo, const std::string& nombre) {
  const auto ids =
      outside_tool::run_tool({"xdotool", "search", "--all", "--pid", std::to_string(hijo.pid()), "--name", nombre});
  if (ids.exit_code != 0 || ids.out.empty()) return 0;
  return static_cast<Window>(std::stoul(ids.out.substr(0, ids.out.find('\n'))));
}

void BM_TeclaADanioEjemplo(benchmark::State& state) {
  if (!quorbel_prueba::real("DISPLAY")) {
    state.SkipWithError("sin DISPLAY: correr bajo xvfb-run -a");
    return;
  }
  auto x = quorbel_prueba::DanioX11::abrir();
  if (!x) {
    state.SkipWithError("el servidor X no tiene XDamage o XTEST");
    return;
  }
  const outside_tool::ScratchDir config{fs::temp_directory_path()};
  const quorbel_prueba::Ritmo ritmo{std::chrono::milliseconds(state.range(0)), 16ms};
  const auto corridas = bench_smoke::count(5);
  const auto pulsaciones = static_cast<int>(bench_smoke::count(50, 2));
  for (auto _ : state) {
    std::vector<double> p90, p90_minimo, todas, todas_minimo, razones;
    std::string error;
    for (std::int64_t corrida = 0; corrida < corridas && error.empty(); ++corrida) {
      quorbel_prueba::Hijo minimo({QUORBEL_MINIMO, "teclas"}, quorbel_prueba::entorno_hijo(true, {}, config.path()),
                                  quorbel_prueba::Salida::Descartada);
      quorbel_prueba::Hijo ejemplo({QUORBEL_EJEMPLO},
                                   quorbel_prueba::entorno_hijo(true, {"QUORBEL_TIMING=1"}, config.path()),
                                   quorbel_prueba::Salida::Descartada);
      if (!minimo.espera_texto("listo\n", 60s) || !ejemplo.espera_texto("primer-present", 60s)) {
        error = "un programa no presentó";
        break;
      }
      const Window nuestra = ventana(ejemplo, "^vormo$"), suelo = ventana(minimo, "^minimo$");
      if (nuestra == 0 || suelo == 0) {
        error = "sin ventana de un programa";
        break;
      }
      x->vigilar(nuestra);
      x->vigilar(suelo);
      const auto medidas =
          quorbel_prueba::medir_teclas(*x, {nuestra, suelo}, pulsaciones, ritmo,
                                       static_cast<std::uint32_t>(corrida + 1), error);
      if (!medidas) break;
      const quorbel_prueba::Latencias& n = (*medidas)[0];
      const quorbel_prueba::Latencias& m = (*medidas)[1];
      p90.push_back(n.p90());
      p90_minimo.push_back(m.p90());
      razones.push_back(m.p90() > 0 ? n.p90() / m.p90() : 0.0);
      todas.insert(todas.end(), n.ms.begin(), n.ms.end());
      todas_minimo.insert(todas_minimo.end(), m.ms.begin(), m.ms.end());
    }
    if (!error.empty()) {
      state.SkipWithError(error.c_str());
      break;
    }
    const auto peor = *std::max_element(p90.begin(), p90.end());
    const auto en_un_cuadro = std::count_if(p90.begin(), p90.end(), [](double v) { return v <= CUADRO_MS; });
    state.SetIterationTime(quorbel_prueba::min_mediana(p90).mediana / 1000.0);
    state.counters["p90_peor_ms"] = peor;
    state.counters["p90_mediana_ms"] = quorbel_prueba::min_mediana(p90).mediana;
    state.counters["p90_peor_cuadros"] = peor / CUADRO_MS;
    state.counters["p90_mediana_cuadros"] = quorbel_prueba::min_mediana(p90).mediana / CUADRO_MS;
    state.counters["corridas"] = static_cast<double>(p90.size());
    state.counters["corridas_p90_en_un_cuadro"] = static_cast<double>(en_un_cuadro);
    state.counters["mediana_ms"] = quorbel_prueba::min_mediana(todas).mediana;
    state.counters["min_ms"] = quorbel_prueba::min_mediana(todas).min;
    state.counters["minimo_p90_peor_ms"] = *std::max_element(p90_minimo.begin(), p90_minimo.end());
    state.counters["minimo_p90_mediana_ms"] = quorbel_prueba::min_mediana(p90_minimo).mediana;
    state.counters["minimo_mediana_ms"] = quorbel_prueba::min_mediana(todas_minimo).mediana;
    state.counters["minimo_min_ms"] = quorbel_prueba::min_mediana(todas_minimo).min;
    state.counters["razon_p90"] = quorbel_prueba::min_mediana(razones).mediana;
  }
  state.counters["cuadro_60hz_ms"] = CUADRO_MS;
}

BENCHMARK(BM_TeclaADanioEjemplo)
    ->Arg(60)
    ->Arg(250)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
