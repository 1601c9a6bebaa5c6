// Key press to the screen, as the X server sees it (run it under `xvfb-run -a`): the
// toolkit's example and, press by press beside it, the minimal SDL2+Vulkan program
// that draws a whole frame for each key (`minimo teclas`, the floor). Each press is an
// XTEST key into the focused (and raised) window, timed to the first XDamage notify
// on that window (`danio_x11.hpp`); before it the window must have been free of
// damage for the settle time (the argument, 60 or 250 ms) plus 0 to 16 ms of jitter.
// Five runs, each a fresh start of both programs and 50 presses into each,
// alternating `a` (the example's typing line shows it) and BackSpace.
//
// Counters (`KeyRuns` in `danio_x11.hpp`, as the notebook's key benchmark reports
// them), milliseconds unless named: `p90_worst_ms` and `p90_median_ms`, the worst and
// the median of the runs' 90th percentiles, and their ratios to the 60 Hz frame
// (`p90_worst_frames`, the goal is ≤ 1); `runs_p90_within_frame` of `runs`;
// `median_ms` and `min_ms` over every press; the same of the floor (`floor_*`), and
// `p90_ratio` = ours / the floor's, run by run, at the median.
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
    quorbel_prueba::KeyRuns corridas_hechas;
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
      const Window nuestra = quorbel_prueba::window_of(ejemplo, "^vormo$"),
                   suelo = quorbel_prueba::window_of(minimo, "^minimo$");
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
      corridas_hechas.add((*medidas)[0], (*medidas)[1]);
    }
    if (!error.empty()) {
      state.SkipWithError(error.c_str());
      break;
    }
    corridas_hechas.report(state);
  }
  state.counters["frame_60hz_ms"] = quorbel_prueba::KeyRuns::FRAME_MS;
}

BENCHMARK(BM_TeclaADanioEjemplo)
    ->Arg(60)
    ->Arg(250)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
